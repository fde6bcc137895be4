#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dumcallsession.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/rtpdirection.h"
#include "engine/media/sdpchannel.h"
#include "sipstack/dum/invitesessionhandler.h"

namespace mediatest {

// The part of a call channel these tests need: it creates the SDP channel of one call (placed
// with Call, or the incoming one) and drives it from the usage manager's INVITE callbacks as
// the call state machine does: offers and answers, early media, re-offers, the peer's headers.
// What happened is recorded as short lines ("answer executed", "reoffer refused"). It is also
// the account the channel asks for its local address and sessions. GUI thread.
class MediaCallDriver final : public sip::InviteSessionHandler, public mdl::IMediaAccount {
public:
    MediaCallDriver(sip::DialogUsageManager& dum, std::shared_ptr<mdl::VoiceEngine> engine,
                    std::shared_ptr<sip::UserProfile> profile,
                    mdl::PreferedRTPEncryptionLevel level);
    ~MediaCallDriver() override;

    void Call(const sip::NameAddr& target, mdl::RtpDirection direction = mdl::kRtpSendRecv);
    mdl::SdpChannel* Channel() const { return channel_.get(); }
    std::shared_ptr<DumCallSession> Session() const { return session_; }
    std::vector<std::string> TakeEvents();

    // An incoming call is answered as soon as its offer (or the request for one) is known.
    bool answerIncoming = true;
    std::vector<std::string> events;
    std::vector<std::string> infos;

    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::ICallSession> CreateOutgoingSession(const sip::NameAddr& target) override;

    void onNewSession(sip::ClientInviteSessionHandle h, OfferAnswerType type,
                      const sip::SipMessage& response) override;
    void onNewSession(sip::ServerInviteSessionHandle h, OfferAnswerType type,
                      const sip::SipMessage& invite) override;
    void onFailure(sip::ClientInviteSessionHandle, const sip::SipMessage& response) override;
    void onProvisional(sip::ClientInviteSessionHandle, const sip::SipMessage&) override {}
    void onEarlyMedia(sip::ClientInviteSessionHandle h, const sip::SipMessage&,
                      const sip::SdpContents& sdp) override;
    void onConnected(sip::ClientInviteSessionHandle h, const sip::SipMessage& response) override;
    void onConnected(sip::InviteSessionHandle, const sip::SipMessage&) override;
    void onStaleCallTimeout(sip::ClientInviteSessionHandle) override {}
    void onTerminated(sip::InviteSessionHandle, TerminatedReason, const sip::SipMessage*) override;
    void onRedirected(sip::ClientInviteSessionHandle, const sip::SipMessage&) override {}
    void onReadyToSend(sip::InviteSessionHandle, sip::SipMessage& message) override;
    void onAnswer(sip::InviteSessionHandle h, const sip::SipMessage&,
                  const sip::SdpContents&) override;
    void onOffer(sip::InviteSessionHandle h, const sip::SipMessage& message,
                 const sip::SdpContents& sdp) override;
    void onOfferRequired(sip::InviteSessionHandle h, const sip::SipMessage&) override;
    void onOfferRejected(sip::InviteSessionHandle, const sip::SipMessage*) override;
    void onInfo(sip::InviteSessionHandle h, const sip::SipMessage& info) override;
    void onInfoSuccess(sip::InviteSessionHandle, const sip::SipMessage&) override {}
    void onInfoFailure(sip::InviteSessionHandle, const sip::SipMessage&) override {}
    void onRemoteSdpChanged(sip::InviteSessionHandle h, const sip::SipMessage&,
                            const sip::SdpContents&) override;
    void onSessionExpired(sip::InviteSessionHandle) override {}
    void onFlowTerminated(sip::InviteSessionHandle) override {}

private:
    void Answer();

    sip::DialogUsageManager& dum_;
    std::shared_ptr<mdl::VoiceEngine> engine_;
    std::shared_ptr<sip::UserProfile> profile_;
    mdl::PreferedRTPEncryptionLevel level_;
    std::shared_ptr<DumCallSession> session_;
    std::unique_ptr<mdl::SdpChannel> channel_;
};

}  // namespace mediatest
