#include "dumcallsession.h"

#include <gtest/gtest.h>

#include "engine/media/replacedialoginfo.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/message/plaincontents.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mediatest {

DumCallSession::DumCallSession(sip::DialogUsageManager& dum,
                               std::shared_ptr<sip::UserProfile> profile, sip::NameAddr target)
    : dum_(dum), profile_(std::move(profile)), target_(std::move(target)) {}

DumCallSession::DumCallSession(sip::DialogUsageManager& dum, sip::ServerInviteSessionHandle server)
    : dum_(dum), server_(server) {}

void DumCallSession::SendInvite(const sip::SdpContents& offer, mdl::AnswerMode answerMode,
                                const std::string& requireTag) {
    sip::DialogUsageManager::InviteSessionOptions options;
    options.target = target_;
    options.userProfile = profile_;
    options.offer = std::make_shared<sip::SdpContents>(offer);
    auto invite = dum_.makeInviteSession(std::move(options));
    if (answerMode == mdl::kAnswerAutomatically) {
        invite->addHeaderText("Alert-Info", "<http://invalid.example/>;info=alert-autoanswer");
    }
    if (!requireTag.empty()) {
        invite->addHeaderText("Require", requireTag);
    }
    dum_.send(std::move(invite));
}

void DumCallSession::SendInviteWithReplaces(const sip::SdpContents& offer,
                                            const mdl::ReplaceDialogInfo& dialog, bool earlyOnly) {
    sip::DialogUsageManager::InviteSessionOptions options;
    options.target = target_;
    options.userProfile = profile_;
    options.offer = std::make_shared<sip::SdpContents>(offer);
    auto invite = dum_.makeInviteSession(std::move(options));
    invite->addHeaderText("Replaces", dialog.callId + ";to-tag=" + dialog.toTag + ";from-tag=" +
                                          dialog.fromTag + (earlyOnly ? ";early-only" : ""));
    dum_.send(std::move(invite));
}

void DumCallSession::SendInviteFromRefer(const sip::SipMessage&, const sip::SdpContents&,
                                         sip::ServerSubscriptionHandle) {
    ADD_FAILURE() << "the media tests place no call from a REFER";
}

void DumCallSession::ProvideOffer(const sip::SdpContents& offer) {
    GetInviteSession()->provideOffer(offer);
}

void DumCallSession::ProvideAnswer(const sip::SdpContents& answer) {
    GetInviteSession()->provideAnswer(answer);
}

void DumCallSession::RequestOffer() { GetInviteSession()->requestOffer(); }

void DumCallSession::Reject(int statusCode) {
    if (sip::InviteSession* usage = GetInviteSession()) {
        usage->reject(statusCode);
    }
}

void DumCallSession::Accept() { server_->accept(200); }

void DumCallSession::Provisional(int statusCode) { server_->provisional(statusCode, true); }

void DumCallSession::Refer(const sip::NameAddr& target) {
    if (sip::InviteSession* usage = GetInviteSession(); usage && usage->isConnected()) {
        usage->refer(target);
    }
}

void DumCallSession::ReferWithReplaces(const std::shared_ptr<ICallSession>&) {
    ADD_FAILURE() << "the media tests transfer no call";
}

void DumCallSession::SendDtmf(int tone) {
    const std::string digit = tone == 10 ? "*" : tone == 11 ? "#" : std::to_string(tone);
    if (sip::InviteSession* usage = GetInviteSession()) {
        usage->info(sip::PlainContents("Signal= " + digit + "\r\nDuration= 100\r\n",
                                       sip::Mime("application", "dtmf-relay")));
    }
}

void DumCallSession::End() {
    if (sip::InviteSession* usage = GetInviteSession()) {
        usage->end();
    }
}

sip::InviteSession* DumCallSession::GetInviteSession() {
    if (server_.isValid()) {
        return server_.get();
    }
    if (connected_.isValid()) {
        return connected_.get();
    }
    for (auto& early : early_) {
        if (early.isValid()) {
            return early.get();
        }
    }
    return nullptr;
}

const sip::SdpContents& DumCallSession::GetLocalSdp() {
    static const sip::SdpContents empty;
    sip::InviteSession* usage = GetInviteSession();
    return usage && usage->hasLocalSdp() ? usage->getLocalSdp() : empty;
}

const sip::SdpContents& DumCallSession::GetRemoteSdp() {
    static const sip::SdpContents empty;
    sip::InviteSession* usage = GetInviteSession();
    return usage && usage->hasRemoteSdp() ? usage->getRemoteSdp() : empty;
}

sip::DialogSetId DumCallSession::GetDialogSetId() const {
    auto* self = const_cast<DumCallSession*>(this);
    sip::InviteSession* usage = self->GetInviteSession();
    return usage ? usage->getDialogId().getDialogSetId() : sip::DialogSetId();
}

}  // namespace mediatest
