#include "engine/calls/callsdpchannel.h"

#include "engine/media/sdpchannel.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

CallSdpChannel::CallSdpChannel(std::unique_ptr<SdpChannel> sdp, std::shared_ptr<VoiceEngine> engine)
    : sdp_(std::move(sdp)), engine_(std::move(engine)) {}

CallSdpChannel::~CallSdpChannel() = default;

std::shared_ptr<Session> CallSdpChannel::GetSession() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetSession();
}
std::shared_ptr<Session> CallSdpChannel::CreateSession() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->CreateSession();
}
std::wstring CallSdpChannel::GetCallId() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetCallId();
}
sip::NameAddr CallSdpChannel::GetRemoteNameAddr() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetRemote();
}
std::shared_ptr<Contact> CallSdpChannel::GetRemoteContact() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetRemoteContact();
}
std::wstring CallSdpChannel::GetSubject() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetSubject();
}
bool CallSdpChannel::IsCampOn() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->IsCampOn();
}
void CallSdpChannel::ReadPeerHeaders(const sip::SipMessage& message) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->ReadPeerHeaders(message);
}
bool CallSdpChannel::IsMediaPossible(const sip::SdpContents& offer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->IsMediaPossible(offer);
}
void CallSdpChannel::SetRemoteOffer(const sip::SdpContents& offer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->SetRemoteOffer(offer);
}
bool CallSdpChannel::AnswerOffer(const sip::SdpContents& offer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->DoRemoteOffer(offer);
}
bool CallSdpChannel::DoRingingAnswer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->DoRingingAnswer();
}
void CallSdpChannel::DoOfferRequired() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->DoOfferRequired();
}
bool CallSdpChannel::ExecuteAnswer(sip::InviteSessionHandle session) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->ExecuteSessionSdps(session);
}
bool CallSdpChannel::ExecuteCurrentSdps() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->ExecuteSessionSdps();
}
void CallSdpChannel::ExecuteEarlyMedia(sip::ClientInviteSessionHandle session,
                                       const sip::SdpContents& earlySdp) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->DoEarlyMedia(session, earlySdp);
}
bool CallSdpChannel::IsHeldByRemote() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->IsLocalSdpOnHold();
}
void CallSdpChannel::DoHold() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->DoHold();
}
void CallSdpChannel::DoUnhold() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->DoUnhold();
}
void CallSdpChannel::DoUnholdFromSdp(const sip::SdpContents& saved) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // RFC 3264 8: the origin's version goes on from the last body sent (the forwarded
    // music-on-hold offer), not from the older saved one, or the peer would take the resume for
    // an unchanged session.
    sip::SdpContents body(saved);
    if (sdp_->GetSession()) {
        body.session().origin() = sdp_->GetLocalSdp().session().origin();
        body.markChanged();
    }
    sdp_->ReofferFromSdp(body);
}
void CallSdpChannel::ForwardOffer(const sip::SdpContents& offer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->SendReofferWithCurrentOrigin(offer);
}
void CallSdpChannel::ProvideAnswer(const sip::SdpContents& answer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->ProvideAnswer(answer);
}
void CallSdpChannel::RequestOffer() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->RequestOffer();
}
sip::SdpContents CallSdpChannel::GetLocalSdp() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetSession() ? sdp_->GetLocalSdp() : sip::SdpContents();
}
void CallSdpChannel::StartPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StartPlayout();
}
void CallSdpChannel::StartSend() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StartSend();
}
void CallSdpChannel::StopSend() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StopSend();
}
void CallSdpChannel::SetRtpDirection(RtpDirection direction) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (sdp_->GetSession()) sdp_->ExecuteWithDirection(direction);
}
void CallSdpChannel::SendProvisional(int code) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->Provisional(code);
}
void CallSdpChannel::Reject(int code) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->Reject(code);
}
void CallSdpChannel::ReleaseMedia() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->ReleaseMedia();
}
void CallSdpChannel::ReferWithReplaces(const std::shared_ptr<Session>& other) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->ReferWithReplaces(other);
}
VoiceChannel* CallSdpChannel::GetVoiceChannel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetVoiceChannel();
}
bool CallSdpChannel::HasVoiceChannel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetVoiceChannel() != nullptr;
}
void CallSdpChannel::SetInputMute(bool mute) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->SetInputMute(mute);
}
bool CallSdpChannel::IsInputMuted() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetInputMute();
}
bool CallSdpChannel::IsSending() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const VoiceChannel* voice = sdp_->GetVoiceChannel();
    return voice != nullptr && voice->IsSending();
}
int CallSdpChannel::GetSpeechInputLevel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // A call made without media has its engine from its SDP channel once it needs one.
    const auto& engine = engine_ ? engine_ : sdp_->GetVoiceEngine();
    return engine ? engine->GetSpeechInputLevel() : 0;
}
int CallSdpChannel::GetSpeechOutputLevel() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const VoiceChannel* voice = sdp_->GetVoiceChannel();
    return voice != nullptr ? static_cast<int>(voice->GetSpeechOutputLevel()) : 0;
}
int CallSdpChannel::GetPerceivedQuality() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const VoiceChannel* voice = sdp_->GetVoiceChannel();
    return voice != nullptr ? voice->GetPerceivedQuality() : 0;
}
void CallSdpChannel::PlayAlertSound(const std::wstring& path) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StartPlayingFile(path);
}
void CallSdpChannel::StopPlayingFile() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StopPlayingFile();
}
boost::signals2::connection CallSdpChannel::ConnectOnRTPPacket(std::function<void()> callback) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->ConnectOnRTPPacket(std::move(callback));
}
void CallSdpChannel::Refer(const sip::NameAddr& target) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->Refer(target);
}
bool CallSdpChannel::GetCallOrigin(sip::NameAddr& origin,
                                   std::map<std::wstring, std::wstring>& parameters) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->GetReplaceRemoteId(origin, parameters);
}
bool CallSdpChannel::SendDtmf(int tone) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->SendDtmf(tone);
}
void CallSdpChannel::StopSendAndPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StopSendAndPlayout();
}
void CallSdpChannel::RestoreSendAndPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->RestartSendAndPlayout();
}
void CallSdpChannel::StopPlayout() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sdp_->StopPlayout();
}
std::unique_ptr<ISdpChannel> CallSdpChannel::CreateReferredChannel(const sip::NameAddr& target) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return std::make_unique<CallSdpChannel>(
        std::make_unique<SdpChannel>(sdp_->GetAccount(), *sdp_, target, kRtpSendRecv), engine_);
}
std::shared_ptr<Session> CallSdpChannel::CreateReferredSession(
    const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return sdp_->CreateReferredSession(refer, subscription);
}
std::unique_ptr<ISdpChannel> CallSdpChannel::CreateReplacingChannel(
    std::shared_ptr<Session> session, const sip::NameAddr& remote) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return std::make_unique<CallSdpChannel>(
        std::make_unique<SdpChannel>(sdp_->GetAccount(), *sdp_, std::move(session), remote,
                                     kRtpSendRecv),
        engine_);
}

}  // namespace mdl
