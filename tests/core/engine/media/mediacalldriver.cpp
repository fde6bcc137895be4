#include "mediacalldriver.h"

#include "engine/media/gipsexception.h"
#include "engine/media/voiceengine.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/message/sipmessage.h"

namespace mediatest {

MediaCallDriver::MediaCallDriver(sip::DialogUsageManager& dum,
                                 std::shared_ptr<mdl::VoiceEngine> engine,
                                 std::shared_ptr<sip::UserProfile> profile,
                                 mdl::PreferedRTPEncryptionLevel level)
    : dum_(dum), engine_(std::move(engine)), profile_(std::move(profile)), level_(level) {}

MediaCallDriver::~MediaCallDriver() = default;

std::vector<std::string> MediaCallDriver::TakeEvents() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
}

void MediaCallDriver::Call(const sip::NameAddr& target, mdl::RtpDirection direction) {
    channel_ = std::make_unique<mdl::SdpChannel>(*this, engine_, target, nullptr, direction,
                                                 mdl::kAnswerNormally, level_);
    channel_->CreateSession();
}

std::shared_ptr<mdl::ICallSession> MediaCallDriver::CreateOutgoingSession(
    const sip::NameAddr& target) {
    session_ = std::make_shared<DumCallSession>(dum_, profile_, target);
    return session_;
}

void MediaCallDriver::onNewSession(sip::ClientInviteSessionHandle h, OfferAnswerType,
                                   const sip::SipMessage& response) {
    session_->AddEarly(h);
    channel_->ReadPeerHeaders(response);
}

void MediaCallDriver::onNewSession(sip::ServerInviteSessionHandle h, OfferAnswerType,
                                   const sip::SipMessage& invite) {
    session_ = std::make_shared<DumCallSession>(dum_, h);
    channel_ = std::make_unique<mdl::SdpChannel>(*this, engine_, invite.header(sip::h_From),
                                                 session_, mdl::kRtpSendRecv, level_);
    channel_->ReadPeerHeaders(invite);
    events.push_back("incoming");
}

void MediaCallDriver::onFailure(sip::ClientInviteSessionHandle, const sip::SipMessage& response) {
    events.push_back("failure " + std::to_string(response.header(sip::h_StatusLine).statusCode()));
}

void MediaCallDriver::onEarlyMedia(sip::ClientInviteSessionHandle h, const sip::SipMessage&,
                                   const sip::SdpContents& sdp) {
    events.push_back(channel_->DoEarlyMedia(h, sdp) ? "early media executed"
                                                    : "early media failed");
}

void MediaCallDriver::onConnected(sip::ClientInviteSessionHandle h,
                                  const sip::SipMessage& response) {
    session_->SetConnected(h);
    channel_->ReadPeerHeaders(response);
    events.push_back("connected");
}

void MediaCallDriver::onConnected(sip::InviteSessionHandle, const sip::SipMessage&) {
    events.push_back("connected");
}

void MediaCallDriver::onTerminated(sip::InviteSessionHandle, TerminatedReason,
                                   const sip::SipMessage*) {
    events.push_back("terminated");
}

void MediaCallDriver::onReadyToSend(sip::InviteSessionHandle, sip::SipMessage& message) {
    if (!message.exists(mdl::h_XOrliskDtmf)) {
        message.header(mdl::h_XOrliskDtmf).emplace_back("OOB-Supported");
    }
}

void MediaCallDriver::onAnswer(sip::InviteSessionHandle h, const sip::SipMessage&,
                               const sip::SdpContents&) {
    events.push_back(channel_->ExecuteSessionSdps(h) ? "answer executed" : "answer failed");
}

void MediaCallDriver::Answer() {
    try {
        events.push_back(channel_->DoRingingAnswer() ? "answered" : "offered in 200");
    } catch (const mdl::GipsException& e) {
        events.push_back(std::string("answer failed: ") + e.what());
    }
}

void MediaCallDriver::onOffer(sip::InviteSessionHandle h, const sip::SipMessage& message,
                              const sip::SdpContents& sdp) {
    if (h->getState() == sip::InviteSession::State::UasOffer) {
        channel_->SetRemoteOffer(sdp);
        if (answerIncoming) {
            Answer();
        }
        return;
    }
    channel_->ReadPeerHeaders(message);
    events.push_back(channel_->DoRemoteOffer(sdp) ? "reoffer answered" : "reoffer refused");
}

void MediaCallDriver::onOfferRequired(sip::InviteSessionHandle h, const sip::SipMessage&) {
    if (h->getState() == sip::InviteSession::State::UasNoOffer) {
        if (answerIncoming) {
            Answer();
        }
        return;
    }
    channel_->DoOfferRequired();
    events.push_back("offered");
}

void MediaCallDriver::onOfferRejected(sip::InviteSessionHandle, const sip::SipMessage*) {
    events.push_back("offer rejected");
}

void MediaCallDriver::onInfo(sip::InviteSessionHandle h, const sip::SipMessage& info) {
    infos.push_back(info.getBody());
    h->acceptNIT();
}

void MediaCallDriver::onRemoteSdpChanged(sip::InviteSessionHandle h, const sip::SipMessage&,
                                         const sip::SdpContents&) {
    events.push_back(channel_->ExecuteSessionSdps(h) ? "changed sdp executed"
                                                     : "changed sdp failed");
}

}  // namespace mediatest
