#include "engine/calls/callchannelfactory.h"

#include <utility>

#include "engine/calls/callsdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/sdpchannel.h"

namespace mdl {

CallChannelFactory::CallChannelFactory(IUserAccount& account, std::shared_ptr<IMediaAccount> media)
    : account_(account), media_(std::move(media)) {}

std::shared_ptr<ILocalCallChannel> CallChannelFactory::CreateOutgoing(
    const OutgoingCallRequest& request) {
    const RtpDirection direction = request.intercom ? kRtpSendOnly : request.direction;
    auto sdp =
        std::make_unique<SdpChannel>(*media_, request.voiceEngine, request.target, request.replace,
                                     direction, request.answerMode, request.encryption);
    auto channel = std::make_shared<LocalCallChannel>(
        request.name, account_, request.alertHandler,
        std::make_unique<CallSdpChannel>(std::move(sdp), request.voiceEngine),
        request.conferenceCall);
    channel->SetLocalCallManager(request.manager);
    return channel;
}

std::shared_ptr<ILocalCallChannel> CallChannelFactory::CreateIncoming(
    const IncomingCallRequest& request) {
    auto sdp = std::make_unique<SdpChannel>(*media_, request.voiceEngine, request.caller,
                                            request.session, kRtpSendRecv, request.encryption);
    auto channel = std::make_shared<LocalCallChannel>(
        request.name, account_, request.alertHandler,
        std::make_unique<CallSdpChannel>(std::move(sdp), request.voiceEngine), request.subject,
        request.autoAnswerDelayMs);
    channel->SetLocalCallManager(request.manager);
    if (request.acdSupport) channel->SetAcdSupport(*request.acdSupport);
    channel->SetDiversions(request.diversions);
    if (request.intercom) channel->SetMicrophoneMute(true);
    return channel;
}

}  // namespace mdl
