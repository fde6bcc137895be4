#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calls/externalapplication.h"

namespace mdl {

// The stored form of the external applications: records joined by "||%%", fields by "|:|:";
// a record is launch URI, description, the two flags as "true"/"false" and three fields per
// rule, an empty expression written "empty". There is no escaping.
inline constexpr std::wstring_view kRecordSeparator = L"||%%";
inline constexpr std::wstring_view kFieldSeparator = L"|:|:";

// The non-empty pieces of `text` between occurrences of `separator` (a substring).
std::vector<std::wstring> SplitNonEmpty(std::wstring_view text, std::wstring_view separator);

// Records that do not split into exactly 16 fields are dropped.
std::vector<ExternalApplication> ParseApplications(std::wstring_view text);
std::wstring SerializeApplications(const std::vector<ExternalApplication>& applications);

// Whether the text can be stored as a field: it holds neither separator.
bool IsStorableText(std::wstring_view text);

}  // namespace mdl
