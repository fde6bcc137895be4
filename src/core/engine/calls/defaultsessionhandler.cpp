#include "engine/calls/defaultsessionhandler.h"

#include <boost/signals2/signal.hpp>

#include "engine/calls/isdpchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/ieventloop.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

namespace {

orlisk::LogChannel g_defaultSessionHandlerChannel(L"localcallchannel");

}  // namespace

struct DefaultSessionHandler::Signals {
    boost::signals2::signal<void(sip::TerminatedReason, const sip::SipMessage*)> terminated;
};

DefaultSessionHandler::DefaultSessionHandler(std::unique_ptr<ISdpChannel> sdp)
    : signals_(std::make_shared<Signals>()),
      sdp_(std::move(sdp)),
      attachTimer_(std::make_unique<AsyncExec>([this] { Attach(); }, 0, true)) {}

DefaultSessionHandler::~DefaultSessionHandler() {
    sdp_.reset();
    attachTimer_.reset();
    connections_.clear();
}

boost::signals2::connection DefaultSessionHandler::ConnectTerminated(TerminatedSlot slot) {
    return signals_->terminated.connect(std::move(slot));
}

std::unique_ptr<ISdpChannel> DefaultSessionHandler::TakeSdpChannel() { return std::move(sdp_); }

bool DefaultSessionHandler::OwnsCallId(const std::wstring& callId) const {
    const auto session = sdp_ ? sdp_->GetSession() : nullptr;
    return session && callId == orlisk::ToWideString(session->GetDialogSetId().getCallId());
}

void DefaultSessionHandler::ReleaseMedia() {
    if (sdp_) sdp_->ReleaseMedia();
}

void DefaultSessionHandler::Attach() {
    const auto session = sdp_ ? sdp_->GetSession() : nullptr;
    connections_.clear();
    if (!session) return;
    Session* s = session.get();
    connections_.emplace_back(s->SignalTerminated.connect(
        [this](sip::TerminatedReason reason, const sip::SipMessage* related) {
            // A slot that destroys this handler drops the session too: it must outlive its own
            // report, so the last reference goes on the next tick.
            if (auto* loop = orlisk::IEventLoop::Current())
                loop->Post([session = sdp_ ? sdp_->GetSession() : nullptr] {});
            const auto signals = signals_;
            signals->terminated(reason, related);
        }));
    connections_.emplace_back(
        s->SignalOffer.connect([this](const sip::SipMessage&, const sip::SdpContents& offer) {
            // Answered with the direction the channel was last given: inactive here.
            if (sdp_) sdp_->AnswerOffer(offer);
        }));
    connections_.emplace_back(s->SignalOfferRequired.connect([this](const sip::SipMessage&) {
        if (sdp_) sdp_->DoOfferRequired();
    }));
    connections_.emplace_back(
        s->SignalRefer.connect([](sip::ServerSubscriptionHandle h, const sip::SipMessage&) {
            if (h.isValid()) h->send(h->reject(486));
        }));
    connections_.emplace_back(s->SignalReplaced.connect(
        [](std::shared_ptr<Session> replacing, const sip::SipMessage&, bool join) {
            ORLISK_LOG(g_defaultSessionHandlerChannel, orlisk::sev::info)
                << "DefaultSessionHandler: refusing an INVITE with " << (join ? "Join" : "Replaces")
                << " for a kept dialog";
            replacing->Reject(603, nullptr);
        }));
}

}  // namespace mdl
