#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/media/imediaaccount.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/rtpdirection.h"
#include "engine/media/sdpchannel.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/sessionfactory.h"

namespace sip {
class DialogUsageManager;
}
namespace mdl {
class UserAgentStack;
}

namespace mediatest {

// A running user agent that reaches its peers over TCP without a listening socket, and asks no
// DNS server: the tests name their peers by address.
std::unique_ptr<mdl::UserAgentStack> StartLoopbackAgent();

// The part of a call channel these tests need, over the real call-session layer of one usage
// manager: it creates the SDP channel of one call (placed with Call, or the incoming one the
// session factory announces) and drives it from the session's signals as the call state machine
// does: offers and answers, early media, re-offers, the peer's headers. What happened is
// recorded as short lines ("answer executed", "reoffer refused"). It is also the account the
// channel asks for its local address and sessions, and the engine that finds the account of an
// incoming INVITE. GUI thread.
class MediaCallDriver final : public mdl::IMediaAccount, public mdl::ISipEngine {
public:
    // Installs the session layer's dialog sets and INVITE handler on `dum`.
    MediaCallDriver(sip::DialogUsageManager& dum, std::shared_ptr<mdl::VoiceEngine> engine,
                    std::shared_ptr<sip::UserProfile> profile,
                    mdl::PreferedRTPEncryptionLevel level);
    ~MediaCallDriver() override;

    void Call(const sip::NameAddr& target, mdl::RtpDirection direction = mdl::kRtpSendRecv);
    mdl::SdpChannel* Channel() const { return channel_.get(); }
    std::vector<std::string> TakeEvents();

    // An incoming call is answered as soon as its offer (or the request for one) is known.
    bool answerIncoming = true;
    std::vector<std::string> events;

    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override;
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }

private:
    void Attach(const std::shared_ptr<mdl::Session>& session);
    void Answer();

    sip::DialogUsageManager& dum_;
    std::shared_ptr<mdl::VoiceEngine> engine_;
    std::shared_ptr<sip::UserProfile> profile_;
    mdl::PreferedRTPEncryptionLevel level_;
    mdl::SessionFactory factory_;
    mdl::InviteSessionHandler handler_;
    std::unique_ptr<mdl::SdpChannel> channel_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace mediatest
