/*
 * Joins the leg's media and session, held through sdp_, to the state machine that decides when
 * they start and end. The owner's Init and Hangup go to the machine, which calls back
 * StartSession, ReleaseMedia or DropSdpChannel. An empty sdp_ marks a leg whose media are gone,
 * and the pause, resume and Call-ID functions then answer false.
 */
#include "engine/proxy/recordingchannel.h"

#include <utility>

#include "engine/media/rtpdirection.h"
#include "engine/media/sdpchannel.h"
#include "engine/proxy/recordingfsm.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

RecordingChannel::RecordingChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
                                   const sip::NameAddr& target,
                                   PreferedRTPEncryptionLevel encryption)
    : sdp_(std::make_shared<SdpChannel>(account, std::move(voiceEngine), target, kRtpSendRecv,
                                        encryption)),
      fsm_(std::make_unique<rec::RecordingFsm>(*this)) {}

RecordingChannel::~RecordingChannel() {
    // The machine goes first, so that ending the session reports to nobody.
    fsm_.reset();
    ReleaseMedia();
}

void RecordingChannel::Init() { fsm_->Init(); }

void RecordingChannel::Hangup() { fsm_->Hangup(); }

RecordingChannel::Connection RecordingChannel::ConnectOnConnected(std::function<void()> slot) {
    return connected_.connect(std::move(slot));
}

RecordingChannel::Connection RecordingChannel::ConnectOnTerminated(std::function<void()> slot) {
    return terminated_->connect(std::move(slot));
}

bool RecordingChannel::IsCallId(const std::wstring& callId) const {
    // The session is missing until Init has created it, and sdp_ is missing after the end; both
    // read as no match.
    return sdp_ && sdp_->GetSession() && sdp_->GetCallId() == callId;
}

bool RecordingChannel::PauseMedia() {
    if (!sdp_) return false;
    sdp_->StopSendAndPlayout();
    return true;
}

bool RecordingChannel::ResumeMedia() {
    if (!sdp_) return false;
    sdp_->RestartSendAndPlayout();
    return true;
}

// sdp_ is used unchecked because the machine calls this in its first state alone, before it can
// release the media.
void RecordingChannel::StartSession() { fsm_->ConnectSession(sdp_->CreateSession()); }

void RecordingChannel::ReleaseMedia() {
    // A leg that was hung up has released its media already, and the destructor's second call ends
    // here.
    if (!sdp_) return;
    sdp_->ReleaseMedia();
    sdp_.reset();
}

void RecordingChannel::DropSdpChannel() { sdp_.reset(); }

void RecordingChannel::RaiseTerminated() {
    const auto signal = terminated_;
    (*signal)();
}

}  // namespace mdl
