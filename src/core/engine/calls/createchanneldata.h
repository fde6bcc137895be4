#pragma once

#include <memory>
#include <optional>

#include "engine/media/replacecallinfo.h"
#include "engine/media/rtpdirection.h"
#include "sip_manager/ua/answermode.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

class VoiceEngine;

// One request for an outgoing call, as the local call manager hands it to its call-creation
// machine. A value type; the replaced dialog, when any, is copied in.
struct CreateChannelData {
    std::shared_ptr<VoiceEngine> voiceEngine;
    sip::NameAddr target;
    std::optional<ReplaceCallInfo> replace;
    // Send the INVITE as soon as the call may start (else the caller starts it).
    bool startAtOnce = true;
    RtpDirection direction = kRtpSendRecv;
    AnswerMode answerMode = AnswerMode::Normal;
    // The call to an ad-hoc conference: no other call is held for it.
    bool conferenceCall = false;
    // Put the user's other calls on hold before the call starts.
    bool holdOthers = false;
};

}  // namespace mdl
