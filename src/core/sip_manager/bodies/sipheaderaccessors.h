#pragma once

#include <ostream>
#include <string>

namespace sip {
class Uri;
}

namespace mdl {

// Whether the URI carries "intercom" with exactly the value "true" (case matters).
bool HasIntercomParameter(const sip::Uri& uri);

// Writes SIP stack text into a wide log record, each byte widened to one character.
std::wostream& WriteDataWide(std::wostream& out, const std::string& text);

}  // namespace mdl
