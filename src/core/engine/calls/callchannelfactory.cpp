#include "engine/calls/callchannelfactory.h"

#include <utility>

#include "engine/calls/callsdpchannel.h"
#include "engine/calls/intercomcallchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/sdpchannel.h"

namespace mdl {

CallChannelFactory::CallChannelFactory(IUserAccount& account, std::shared_ptr<IMediaAccount> media,
                                       IAppStateManager* appState)
    : account_(account), media_(std::move(media)), appState_(appState) {}

std::shared_ptr<ILocalCallChannel> CallChannelFactory::CreateOutgoing(
    const OutgoingCallRequest& request) {
    const RtpDirection direction =
        request.intercom ? IntercomCallChannel::kOutgoingDirection : request.direction;
    auto sdp =
        std::make_unique<SdpChannel>(*media_, request.voiceEngine, request.target, request.replace,
                                     direction, request.answerMode, request.encryption);
    auto callSdp = std::make_unique<CallSdpChannel>(std::move(sdp), request.voiceEngine);
    std::shared_ptr<LocalCallChannel> channel;
    if (request.intercom) {
        channel = std::make_shared<IntercomCallChannel>(request.name, account_,
                                                        request.alertHandler, std::move(callSdp));
    } else {
        channel = std::make_shared<LocalCallChannel>(request.name, account_, request.alertHandler,
                                                     std::move(callSdp), request.conferenceCall);
    }
    channel->SetLocalCallManager(request.manager);
    channel->SetAppStateManager(appState_);
    return channel;
}

std::shared_ptr<ILocalCallChannel> CallChannelFactory::CreateIncoming(
    const IncomingCallRequest& request) {
    auto sdp = request.voiceEngine || !request.negotiator
                   ? std::make_unique<SdpChannel>(*media_, request.voiceEngine, request.caller,
                                                  request.session, kRtpSendRecv, request.encryption)
                   : std::make_unique<SdpChannel>(
                         *media_, request.makeVoiceEngine, *request.negotiator, request.caller,
                         request.session, kRtpSendRecv, request.encryption);
    auto callSdp = std::make_unique<CallSdpChannel>(std::move(sdp), request.voiceEngine);
    std::shared_ptr<LocalCallChannel> channel;
    if (request.intercom && request.manager != nullptr) {
        // Mutes the microphone itself, and turns the call down when it cannot.
        channel = std::make_shared<IntercomCallChannel>(
            request.name, account_, request.alertHandler, std::move(callSdp), *request.manager,
            request.subject, request.autoAnswerDelayMs);
    } else {
        channel = std::make_shared<LocalCallChannel>(request.name, account_, request.alertHandler,
                                                     std::move(callSdp), request.subject,
                                                     request.autoAnswerDelayMs);
        if (request.intercom) channel->SetMicrophoneMute(true);
    }
    channel->SetLocalCallManager(request.manager);
    channel->SetAppStateManager(appState_);
    if (request.acdSupport) channel->SetAcdSupport(*request.acdSupport);
    channel->SetDiversions(request.diversions);
    return channel;
}

}  // namespace mdl
