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

std::shared_ptr<Session> CallSdpChannel::GetSession() { return sdp_->GetSession(); }
std::shared_ptr<Session> CallSdpChannel::CreateSession() { return sdp_->CreateSession(); }
std::wstring CallSdpChannel::GetCallId() { return sdp_->GetCallId(); }
sip::NameAddr CallSdpChannel::GetRemoteNameAddr() { return sdp_->GetRemote(); }
std::shared_ptr<Contact> CallSdpChannel::GetRemoteContact() { return sdp_->GetRemoteContact(); }
std::wstring CallSdpChannel::GetSubject() { return sdp_->GetSubject(); }
bool CallSdpChannel::IsCampOn() { return sdp_->IsCampOn(); }
void CallSdpChannel::ReadPeerHeaders(const sip::SipMessage& message) {
    sdp_->ReadPeerHeaders(message);
}
bool CallSdpChannel::IsMediaPossible(const sip::SdpContents& offer) {
    return sdp_->IsMediaPossible(offer);
}
void CallSdpChannel::SetRemoteOffer(const sip::SdpContents& offer) { sdp_->SetRemoteOffer(offer); }
bool CallSdpChannel::AnswerOffer(const sip::SdpContents& offer) {
    return sdp_->DoRemoteOffer(offer);
}
bool CallSdpChannel::DoRingingAnswer() { return sdp_->DoRingingAnswer(); }
void CallSdpChannel::DoOfferRequired() { sdp_->DoOfferRequired(); }
bool CallSdpChannel::ExecuteAnswer(sip::InviteSessionHandle session) {
    return sdp_->ExecuteSessionSdps(session);
}
bool CallSdpChannel::ExecuteCurrentSdps() { return sdp_->ExecuteSessionSdps(); }
void CallSdpChannel::ExecuteEarlyMedia(sip::ClientInviteSessionHandle session,
                                       const sip::SdpContents& earlySdp) {
    sdp_->DoEarlyMedia(session, earlySdp);
}
bool CallSdpChannel::IsHeldByRemote() { return sdp_->IsLocalSdpOnHold(); }
void CallSdpChannel::DoHold() { sdp_->DoHold(); }
void CallSdpChannel::DoUnhold() { sdp_->DoUnhold(); }
void CallSdpChannel::DoUnholdFromSdp(const sip::SdpContents& saved) {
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
    sdp_->SendReofferWithCurrentOrigin(offer);
}
void CallSdpChannel::ProvideAnswer(const sip::SdpContents& answer) { sdp_->ProvideAnswer(answer); }
void CallSdpChannel::RequestOffer() { sdp_->RequestOffer(); }
sip::SdpContents CallSdpChannel::GetLocalSdp() {
    return sdp_->GetSession() ? sdp_->GetLocalSdp() : sip::SdpContents();
}
void CallSdpChannel::StartPlayout() { sdp_->StartPlayout(); }
void CallSdpChannel::StartSend() { sdp_->StartSend(); }
void CallSdpChannel::StopSend() { sdp_->StopSend(); }
void CallSdpChannel::SetRtpDirection(RtpDirection direction) {
    if (sdp_->GetSession()) sdp_->ExecuteWithDirection(direction);
}
void CallSdpChannel::SendProvisional(int code) { sdp_->Provisional(code); }
void CallSdpChannel::Reject(int code) { sdp_->Reject(code); }
void CallSdpChannel::ReleaseMedia() { sdp_->ReleaseMedia(); }
void CallSdpChannel::ReferWithReplaces(const std::shared_ptr<Session>& other) {
    sdp_->ReferWithReplaces(other);
}
VoiceChannel* CallSdpChannel::GetVoiceChannel() { return sdp_->GetVoiceChannel(); }
bool CallSdpChannel::HasVoiceChannel() { return sdp_->GetVoiceChannel() != nullptr; }
void CallSdpChannel::SetInputMute(bool mute) { sdp_->SetInputMute(mute); }
bool CallSdpChannel::IsInputMuted() { return sdp_->GetInputMute(); }
bool CallSdpChannel::IsSending() {
    const VoiceChannel* voice = sdp_->GetVoiceChannel();
    return voice != nullptr && voice->IsSending();
}
int CallSdpChannel::GetSpeechInputLevel() { return engine_ ? engine_->GetSpeechInputLevel() : 0; }
int CallSdpChannel::GetSpeechOutputLevel() {
    const VoiceChannel* voice = sdp_->GetVoiceChannel();
    return voice != nullptr ? static_cast<int>(voice->GetSpeechOutputLevel()) : 0;
}
int CallSdpChannel::GetPerceivedQuality() {
    const VoiceChannel* voice = sdp_->GetVoiceChannel();
    return voice != nullptr ? voice->GetPerceivedQuality() : 0;
}
void CallSdpChannel::PlayAlertSound(const std::wstring& path) { sdp_->StartPlayingFile(path); }
void CallSdpChannel::StopPlayingFile() { sdp_->StopPlayingFile(); }
boost::signals2::connection CallSdpChannel::ConnectOnRTPPacket(std::function<void()> callback) {
    return sdp_->ConnectOnRTPPacket(std::move(callback));
}
void CallSdpChannel::Refer(const sip::NameAddr& target) { sdp_->Refer(target); }
bool CallSdpChannel::GetCallOrigin(sip::NameAddr& origin,
                                   std::map<std::wstring, std::wstring>& parameters) {
    return sdp_->GetReplaceRemoteId(origin, parameters);
}
bool CallSdpChannel::SendDtmf(int tone) { return sdp_->SendDtmf(tone); }
void CallSdpChannel::StopSendAndPlayout() { sdp_->StopSendAndPlayout(); }
void CallSdpChannel::RestoreSendAndPlayout() { sdp_->RestartSendAndPlayout(); }
void CallSdpChannel::StopPlayout() { sdp_->StopPlayout(); }
std::unique_ptr<ISdpChannel> CallSdpChannel::CreateReferredChannel(const sip::NameAddr& target) {
    return std::make_unique<CallSdpChannel>(
        std::make_unique<SdpChannel>(sdp_->GetAccount(), *sdp_, target, kRtpSendRecv), engine_);
}
std::shared_ptr<Session> CallSdpChannel::CreateReferredSession(
    const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) {
    return sdp_->CreateReferredSession(refer, subscription);
}
std::unique_ptr<ISdpChannel> CallSdpChannel::CreateReplacingChannel(
    std::shared_ptr<Session> session, const sip::NameAddr& remote) {
    return std::make_unique<CallSdpChannel>(
        std::make_unique<SdpChannel>(sdp_->GetAccount(), *sdp_, std::move(session), remote,
                                     kRtpSendRecv),
        engine_);
}

}  // namespace mdl
