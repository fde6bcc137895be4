#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sipstack/sdp/sdpdirection.h"

namespace sip {

// The "a=" lines of an SDP session or media description (RFC 4566 5.13), in order. A
// property attribute ("a=sendrecv") has no value; a value attribute ("a=rtpmap:0 PCMU/8000")
// has one. Names compare case-sensitively, as RFC 4566 says. A value type.
class SdpAttributes {
public:
    struct Attribute {
        std::string name;
        std::string value;
        bool hasValue = false;
    };

    bool exists(std::string_view name) const;
    // The values of every attribute with this name, in order.
    std::list<std::string> getValues(std::string_view name) const;
    void addAttribute(std::string_view name, std::string_view value = {});
    void clearAttribute(std::string_view name);
    const std::vector<Attribute>& attributes() const { return mAttributes; }

    // The direction attribute among these, if there is one.
    std::optional<SdpDirection> direction() const;
    // Replaces any direction attribute by `direction`'s.
    void setDirection(SdpDirection direction);

    // Reads the text after "a=".
    void parseLine(std::string_view text);
    void encode(std::string& out) const;

private:
    std::vector<Attribute> mAttributes;
};

}  // namespace sip
