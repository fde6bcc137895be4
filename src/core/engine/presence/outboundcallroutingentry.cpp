/*
 * Maps a caller identity's type to and from the server's text, copies an entry through its
 * interface, compares two entries and writes the JSON body. Both directions of the type mapping
 * share one table indexed by the enum value, so that table's order is what keeps them in
 * agreement.
 */
#include "engine/presence/outboundcallroutingentry.h"

#include <array>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"

namespace mdl::callrouting {

namespace {

// The order must follow the enum from ANONYMOUS on, since the value is the index. UNKNOWN doubles
// as the size, so it must stay one past the last real type.
constexpr std::array<const wchar_t*, UNKNOWN> kTypeTexts = {
    L"ANONYMOUS",    L"ACD",           L"ACD_LIGHT",     L"ATTENDANT",      L"SWITCHBOARD",
    L"OFFICE_FIXED", L"PRIVATE_FIXED", L"OFFICE_MOBILE", L"PRIVATE_MOBILE",
};

}  // namespace

OutboundCallRoutingEntry::OutboundCallRoutingEntry(const IOutboundCallRoutingEntry& other)
    : number_(other.GetNumber()),
      type_(other.GetType()),
      name_(other.GetName()),
      groupId_(other.GetGroupId()),
      active_(other.IsActive()) {}

std::wstring OutboundCallRoutingEntry::TypeText(OutboundCallRoutingType type) {
    if (type < ANONYMOUS || type >= UNKNOWN) return {};
    return kTypeTexts[type];
}

void OutboundCallRoutingEntry::SetTypeFromText(const std::wstring& text) {
    // Reset first, so a text without a match does not leave the earlier type behind.
    type_ = UNKNOWN;
    for (std::size_t i = 0; i < kTypeTexts.size(); ++i) {
        if (text == kTypeTexts[i]) type_ = static_cast<OutboundCallRoutingType>(i);
    }
}

std::string OutboundCallRoutingEntry::ToJson() const {
    boost::property_tree::ptree tree;
    tree.put("groupId", orlisk::ToNarrowString(groupId_));
    // For UNKNOWN the key is still written, with an empty text. Group "0" with ANONYMOUS gives
    // "groupId": "0" and "type": "ANONYMOUS".
    tree.put("type", orlisk::ToNarrowString(TypeText(type_)));
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}

bool OutboundCallRoutingEntry::operator==(const OutboundCallRoutingEntry& other) const {
    return orlisk::EqualsNoCase(number_.c_str(), other.number_) && type_ == other.type_ &&
           orlisk::EqualsNoCase(name_.c_str(), other.name_) &&
           orlisk::EqualsNoCase(groupId_.c_str(), other.groupId_) && active_ == other.active_;
}

}  // namespace mdl::callrouting
