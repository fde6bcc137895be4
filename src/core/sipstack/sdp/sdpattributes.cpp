#include "sipstack/sdp/sdpattributes.h"

#include <array>

namespace sip {
namespace {

const std::array<std::pair<SdpDirection, const char*>, 4> kDirections = {{
    {SdpDirection::SendRecv, "sendrecv"},
    {SdpDirection::SendOnly, "sendonly"},
    {SdpDirection::RecvOnly, "recvonly"},
    {SdpDirection::Inactive, "inactive"},
}};

}  // namespace

std::optional<SdpDirection> SdpAttributes::direction() const {
    for (const auto& [direction, name] : kDirections) {
        if (exists(name)) {
            return direction;
        }
    }
    return std::nullopt;
}

void SdpAttributes::setDirection(SdpDirection direction) {
    for (const auto& entry : kDirections) {
        clearAttribute(entry.second);
    }
    for (const auto& [value, name] : kDirections) {
        if (value == direction) {
            addAttribute(name);
        }
    }
}

bool SdpAttributes::exists(std::string_view name) const {
    for (const Attribute& a : mAttributes) {
        if (a.name == name) {
            return true;
        }
    }
    return false;
}

std::list<std::string> SdpAttributes::getValues(std::string_view name) const {
    std::list<std::string> values;
    for (const Attribute& a : mAttributes) {
        if (a.name == name) {
            values.push_back(a.value);
        }
    }
    return values;
}

void SdpAttributes::addAttribute(std::string_view name, std::string_view value) {
    mAttributes.push_back(Attribute{std::string(name), std::string(value), !value.empty()});
}

void SdpAttributes::clearAttribute(std::string_view name) {
    std::erase_if(mAttributes, [name](const Attribute& a) { return a.name == name; });
}

void SdpAttributes::parseLine(std::string_view text) {
    const std::size_t colon = text.find(':');
    Attribute a;
    a.name = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        a.value = text.substr(colon + 1);
        a.hasValue = true;
    }
    mAttributes.push_back(std::move(a));
}

void SdpAttributes::encode(std::string& out) const {
    for (const Attribute& a : mAttributes) {
        out += "a=" + a.name;
        if (a.hasValue) {
            out += ':' + a.value;
        }
        out += "\r\n";
    }
}

}  // namespace sip
