#pragma once

#include <memory>

#include "engine/calls/icallchannelfactory.h"

namespace mdl {

class IAppStateManager;
class IMediaAccount;
class IUserAccount;

// The account's call channels: LocalCallChannel on the media subsystem's SDP channel. An
// intercom call is an ordinary channel whose outgoing offer is send-only and whose incoming
// microphone starts muted (the callee hears the caller on the spot, nothing is sent back before
// the callee unmutes). Each channel registers the transfers the user starts on it with the
// account's `appState`, where the contacts find the call to send to the target the user picks;
// none registers nothing. The account and `appState` outlive the factory; GUI thread only.
class CallChannelFactory final : public ICallChannelFactory {
public:
    CallChannelFactory(IUserAccount& account, std::shared_ptr<IMediaAccount> media,
                       IAppStateManager* appState = nullptr);

    std::shared_ptr<ILocalCallChannel> CreateOutgoing(const OutgoingCallRequest& request) override;
    std::shared_ptr<ILocalCallChannel> CreateIncoming(const IncomingCallRequest& request) override;

private:
    IUserAccount& account_;
    std::shared_ptr<IMediaAccount> media_;
    IAppStateManager* appState_;
};

}  // namespace mdl
