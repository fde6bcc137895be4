#include "mediacalldriver.h"

#include "core/sip_manager/ua/loopbackagent.h"
#include "engine/media/gipsexception.h"
#include "engine/media/voiceengine.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"

namespace mediatest {
namespace {

bool IsInitial(const mdl::Session& session, sip::InviteSession::State state) {
    const sip::InviteSession* usage = session.GetInviteSession();
    return usage != nullptr && usage->getState() == state;
}

}  // namespace

std::unique_ptr<mdl::UserAgentStack> StartLoopbackAgent() {
    auto agent = uatest::MakeLoopbackAgent();
    agent->Run();
    return agent;
}

MediaCallDriver::MediaCallDriver(sip::DialogUsageManager& dum,
                                 std::shared_ptr<mdl::VoiceEngine> engine,
                                 std::shared_ptr<sip::UserProfile> profile,
                                 mdl::PreferedRTPEncryptionLevel level)
    : dum_(dum),
      engine_(std::move(engine)),
      profile_(std::move(profile)),
      level_(level),
      factory_(*this, &dum),
      handler_(factory_, &dum) {
    dum_.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(*this));
    dum_.setInviteSessionHandler(&handler_);
    connections_.emplace_back(factory_.ConnectNewSession(
        [this](const sip::SipMessage& invite, std::shared_ptr<mdl::Session> session) {
            channel_ = std::make_unique<mdl::SdpChannel>(*this, engine_, invite.header(sip::h_From),
                                                         session, mdl::kRtpSendRecv, level_);
            Attach(session);
            channel_->ReadPeerHeaders(invite);
            events.push_back("incoming");
        }));
}

MediaCallDriver::~MediaCallDriver() = default;

std::vector<std::string> MediaCallDriver::TakeEvents() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
}

void MediaCallDriver::Call(const sip::NameAddr& target, mdl::RtpDirection direction) {
    channel_ = std::make_unique<mdl::SdpChannel>(*this, engine_, target, nullptr, direction,
                                                 mdl::AnswerMode::Normal, level_);
    channel_->CreateSession();
}

std::shared_ptr<mdl::Session> MediaCallDriver::CreateOutgoingSession(const sip::NameAddr& target) {
    auto session = factory_.CreateOutgoing(target, profile_);
    Attach(session);
    return session;
}

void MediaCallDriver::Attach(const std::shared_ptr<mdl::Session>& session) {
    mdl::Session* s = session.get();
    const auto add = [this](boost::signals2::connection c) { connections_.emplace_back(c); };
    add(s->SignalNewSession.connect(
        [this](mdl::Session::OfferAnswerType, const sip::SipMessage& response) {
            channel_->ReadPeerHeaders(response);
        }));
    add(s->SignalEarlyMedia.connect([this](sip::ClientInviteSessionHandle h, const sip::SipMessage&,
                                           const sip::SdpContents& sdp) {
        events.push_back(channel_->DoEarlyMedia(h, sdp) ? "early media executed"
                                                        : "early media failed");
    }));
    add(s->SignalConnectedUac.connect([this](const sip::SipMessage& response) {
        channel_->ReadPeerHeaders(response);
        events.push_back("connected");
    }));
    add(s->SignalConnectedUas.connect(
        [this](const sip::SipMessage&) { events.push_back("connected"); }));
    add(s->SignalAnswer.connect(
        [this](sip::InviteSessionHandle h, const sip::SipMessage&, const sip::SdpContents&) {
            events.push_back(channel_->ExecuteSessionSdps(h) ? "answer executed" : "answer failed");
        }));
    add(s->SignalRemoteSdpChanged.connect(
        [this](sip::InviteSessionHandle h, const sip::SipMessage&, const sip::SdpContents&) {
            events.push_back(channel_->ExecuteSessionSdps(h) ? "changed sdp executed"
                                                             : "changed sdp failed");
        }));
    add(s->SignalOffer.connect(
        [this, s](const sip::SipMessage& message, const sip::SdpContents& sdp) {
            if (IsInitial(*s, sip::InviteSession::State::UasOffer)) {
                channel_->SetRemoteOffer(sdp);
                if (answerIncoming) {
                    Answer();
                }
                return;
            }
            channel_->ReadPeerHeaders(message);
            events.push_back(channel_->DoRemoteOffer(sdp) ? "reoffer answered" : "reoffer refused");
        }));
    add(s->SignalOfferRequired.connect([this, s](const sip::SipMessage&) {
        if (IsInitial(*s, sip::InviteSession::State::UasNoOffer)) {
            if (answerIncoming) {
                Answer();
            }
            return;
        }
        channel_->DoOfferRequired();
        events.push_back("offered");
    }));
    add(s->SignalOfferRejected.connect(
        [this](const sip::SipMessage*) { events.push_back("offer rejected"); }));
    add(s->SignalFailure.connect([this](const sip::SipMessage& response) {
        events.push_back("failure " +
                         std::to_string(response.header(sip::h_StatusLine).statusCode()));
    }));
    add(s->SignalTerminated.connect([this](mdl::Session::TerminatedReason, const sip::SipMessage*) {
        events.push_back("terminated");
    }));
}

void MediaCallDriver::Answer() {
    try {
        events.push_back(channel_->DoRingingAnswer() ? "answered" : "offered in 200");
    } catch (const mdl::GipsException& e) {
        events.push_back(std::string("answer failed: ") + e.what());
    }
}

}  // namespace mediatest
