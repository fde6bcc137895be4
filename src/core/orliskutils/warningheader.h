#pragma once

#include <string>
#include <string_view>

namespace orlisk {

// Reads an HTTP Warning header line, "Warning: <code> <agent> <text>" (RFC 7234 section 5.5).
// The header name is compared ignoring case; the value is trimmed and split at single spaces.
// With at least three pieces, `code` gets the first, `agent` the second and `text` the rest
// joined with single spaces, and the result is true. Otherwise the result is false and the
// outputs are left untouched. The warning text keeps its quotes if it has any.
bool ParseWarningHeader(std::wstring_view line, std::wstring& code, std::wstring& agent,
                        std::wstring& text);

}  // namespace orlisk
