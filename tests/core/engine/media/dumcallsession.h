#pragma once

#include <memory>
#include <vector>

#include "engine/media/icallsession.h"
#include "sipstack/dum/handle.h"
#include "sipstack/message/nameaddr.h"

namespace sip {
class DialogUsageManager;
class UserProfile;
}  // namespace sip

namespace mediatest {

// The SIP side of one test call straight on the usage manager's INVITE usages, standing in for
// the call-session layer: the INVITE it sends, the server usage of an incoming call, the early
// and connected dialogs the test's handler hands it. GUI thread of the usage manager.
class DumCallSession final : public mdl::ICallSession {
public:
    // An outgoing call to `target` from `profile` (null: the master profile).
    DumCallSession(sip::DialogUsageManager& dum, std::shared_ptr<sip::UserProfile> profile,
                   sip::NameAddr target);
    // An incoming call.
    DumCallSession(sip::DialogUsageManager& dum, sip::ServerInviteSessionHandle server);

    void AddEarly(sip::ClientInviteSessionHandle early) { early_.push_back(early); }
    void SetConnected(sip::ClientInviteSessionHandle connected) { connected_ = connected; }

    void SendInvite(const sip::SdpContents& offer, mdl::AnswerMode answerMode,
                    const std::string& requireTag) override;
    void SendInviteWithReplaces(const sip::SdpContents& offer, const mdl::ReplaceDialogInfo& dialog,
                                bool earlyOnly) override;
    void SendInviteFromRefer(const sip::SipMessage& refer, const sip::SdpContents& offer,
                             sip::ServerSubscriptionHandle subscription) override;
    void ProvideOffer(const sip::SdpContents& offer) override;
    void ProvideAnswer(const sip::SdpContents& answer) override;
    void RequestOffer() override;
    void Reject(int statusCode) override;
    void Accept() override;
    void Provisional(int statusCode) override;
    void Refer(const sip::NameAddr& target) override;
    void ReferWithReplaces(const std::shared_ptr<ICallSession>& other) override;
    void SendDtmf(int tone) override;
    void End() override;
    sip::InviteSession* GetInviteSession() override;
    const sip::SdpContents& GetLocalSdp() override;
    const sip::SdpContents& GetRemoteSdp() override;
    sip::DialogSetId GetDialogSetId() const override;

private:
    sip::DialogUsageManager& dum_;
    std::shared_ptr<sip::UserProfile> profile_;
    sip::NameAddr target_;
    sip::ServerInviteSessionHandle server_;
    sip::ClientInviteSessionHandle connected_;
    std::vector<sip::ClientInviteSessionHandle> early_;
};

}  // namespace mediatest
