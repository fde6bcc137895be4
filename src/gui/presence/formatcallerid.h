#pragma once

#include <string>

namespace mdl::callrouting {
class IOutboundCallRoutingEntry;
}

namespace gui {

// How a caller identity reads in the caller ID menu and dialog: "Anonymous", or the number with
// its kind in parentheses ("+4670 (Business)"); queue and attendant identities show their own
// name there.
std::wstring FormatCallerId(const mdl::callrouting::IOutboundCallRoutingEntry& entry);

}  // namespace gui
