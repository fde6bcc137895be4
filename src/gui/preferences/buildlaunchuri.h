#pragma once

#include <string>

#include "calls/externalapplication.h"

namespace mdl {

// The URI that opens `application` for a call with these values: each value rewritten by the
// application's rules, then percent-escaped (UTF-8; only ASCII letters, digits and "-._~" stay)
// and put in place of its placeholder. False, with `uri` untouched, when a rule's expression
// fails. No value can bring a quote, a blank or a separator into the URI.
bool BuildLaunchUri(std::wstring& uri, const ExternalApplication& application,
                    const std::wstring& number, const std::wstring& name,
                    const std::wstring& metaText, const std::wstring& transferredBy);

}  // namespace mdl
