#pragma once

#include <map>
#include <string>

#include "sipstack/message/nameaddr.h"

namespace mdl {

// The dialog an outgoing call replaces or picks up (RFC 3891 Replaces): its Call-ID and tags,
// whether only an early dialog may be replaced, who the far end of that dialog is and the
// parameters the call was created with ("subject", "x-camp-on-duration", ...). A value type.
struct ReplaceDialogInfo {
    std::string callId;
    std::string toTag;
    std::string fromTag;
    bool earlyOnly = false;
    sip::NameAddr remoteId;
    std::map<std::wstring, std::wstring> parameters;
};

}  // namespace mdl
