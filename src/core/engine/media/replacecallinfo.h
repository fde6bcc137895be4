#pragma once

#include <map>
#include <string>

#include "sip_manager/ua/replacedialoginfo.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

// What an outgoing call that replaces or picks up another dialog is created with: that dialog
// (for the INVITE's Replaces header), who its far end is, and the parameters the call was
// created with ("subject", "x-camp-on-duration", ...). A value type.
struct ReplaceCallInfo : ReplaceDialogInfo {
    sip::NameAddr remoteId;
    std::map<std::wstring, std::wstring> parameters;
};

}  // namespace mdl
