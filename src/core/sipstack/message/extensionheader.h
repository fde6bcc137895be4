#pragma once

#include <string>
#include <string_view>

namespace sip {

// The name of a header the stack does not know by type ("X-Orlisk-Session-Id", ...). Its
// values are texts (`StringCategory`); names compare without case (RFC 3261 7.3.5).
class ExtensionHeader {
public:
    explicit ExtensionHeader(std::string_view name) : mName(name) {}

    const std::string& getName() const { return mName; }

private:
    std::string mName;
};

}  // namespace sip
