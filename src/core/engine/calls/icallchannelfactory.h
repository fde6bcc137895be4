#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/calls/diversioninfo.h"
#include "engine/media/codecnegotiator.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/rtpdirection.h"
#include "sip_manager/ua/answermode.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

class IAlertHandler;
class ILocalCallChannel;
class ILocalCallManager;
class Session;
class VoiceEngine;
struct ReplaceCallInfo;

// What a new outgoing call is built from.
struct OutgoingCallRequest {
    std::wstring name;
    std::shared_ptr<VoiceEngine> voiceEngine;
    std::shared_ptr<IAlertHandler> alertHandler;
    // The manager that lists the call: it holds the other calls for it and gives it its SIP legs.
    ILocalCallManager* manager = nullptr;
    sip::NameAddr target;
    // The dialog the call replaces; null for none. Only read while the channel is built.
    const ReplaceCallInfo* replace = nullptr;
    RtpDirection direction = kRtpSendRecv;
    AnswerMode answerMode = AnswerMode::Normal;
    PreferedRTPEncryptionLevel encryption = kSrtpNone;
    bool conferenceCall = false;
    // The target's URI has "intercom=true": the callee takes the call at once.
    bool intercom = false;
};

// What a new incoming call is built from: the INVITE's session and what the INVITE said.
struct IncomingCallRequest {
    std::wstring name;
    // The engine when the call gets its media at once; without one the call gets them from
    // `makeVoiceEngine` when it first needs them, and checks offers with `negotiator` till then.
    std::shared_ptr<VoiceEngine> voiceEngine;
    std::function<std::shared_ptr<VoiceEngine>()> makeVoiceEngine;
    std::optional<CodecNegotiator> negotiator;
    std::shared_ptr<IAlertHandler> alertHandler;
    ILocalCallManager* manager = nullptr;
    sip::NameAddr caller;
    std::shared_ptr<Session> session;
    PreferedRTPEncryptionLevel encryption = kSrtpNone;
    std::vector<DiversionInfo> diversions;
    std::wstring subject;
    // Negative: the call never answers by itself; otherwise after that many milliseconds.
    int autoAnswerDelayMs = -1;
    // The INVITE's "Orlisk-ACD-Support" address.
    std::optional<sip::NameAddr> acdSupport;
    // The To URI has "intercom=true".
    bool intercom = false;
};

// Builds the call channels of the local call manager: which channel class an ordinary or an
// intercom call gets, and what wraps it (the recording proxy), is the factory's choice. A
// voice-engine failure while building is thrown as GipsException. GUI thread only.
class ICallChannelFactory {
public:
    virtual ~ICallChannelFactory() = default;

    // The channel is not started: InitOutgoing sends its INVITE.
    virtual std::shared_ptr<ILocalCallChannel> CreateOutgoing(
        const OutgoingCallRequest& request) = 0;
    // The channel follows the request's session from now on.
    virtual std::shared_ptr<ILocalCallChannel> CreateIncoming(
        const IncomingCallRequest& request) = 0;
};

}  // namespace mdl
