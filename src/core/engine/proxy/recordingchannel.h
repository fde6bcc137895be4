#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/media/preferedrtpencryptionlevel.h"

namespace sip {
class NameAddr;
}

namespace mdl {

class IMediaAccount;
class SdpChannel;
class Session;
class VoiceEngine;

namespace rec {
class RecordingFsm;
}

// A recording leg: one outgoing call from this client to the recording service, with media of
// its own, which the call-recording manager places beside a recorded call. The leg takes no
// transfer and cannot be replaced: it belongs to no conversation of the user. Owned through a
// shared pointer by its recording session; GUI thread only.
class RecordingChannel {
public:
    using Connection = boost::signals2::connection;

    // Builds the leg's media for `target` at `encryption`; nothing is sent before Init.
    RecordingChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
                     const sip::NameAddr& target, PreferedRTPEncryptionLevel encryption);
    // Ends the leg's session (BYE, or CANCEL while unanswered) unless it has ended.
    ~RecordingChannel();
    RecordingChannel(const RecordingChannel&) = delete;
    RecordingChannel& operator=(const RecordingChannel&) = delete;

    // Sends the INVITE.
    void Init();
    // Ends the leg; nothing before Init or after its end.
    void Hangup();
    // The recording service answered.
    Connection ConnectOnConnected(std::function<void()> slot);
    // Once, about 10 ms after the leg ended; the slot may drop the leg.
    Connection ConnectOnTerminated(std::function<void()> slot);
    // `callId` is the SIP Call-ID of the leg's session; false once the leg has ended.
    bool IsCallId(const std::wstring& callId) const;
    // Stops sending and playout, remembering which ran; false once the media are gone. An
    // exception of the voice engine reaches the caller.
    bool PauseMedia();
    // Restarts what ran before the pause; false once the media are gone.
    bool ResumeMedia();

    // For the state machine.
    void StartSession();
    // Deletes the media and ends the session.
    void ReleaseMedia();
    // The session ended on its own: the media go without a word on the wire.
    void DropSdpChannel();
    SdpChannel* GetSdpChannel() const { return sdp_.get(); }
    void RaiseConnected() { connected_(); }
    void RaiseTerminated();

private:
    // Declared first: the signals outlive the machine that raises them.
    boost::signals2::signal<void()> connected_;
    // Shared, so that an emission outlives a slot that drops the leg.
    std::shared_ptr<boost::signals2::signal<void()>> terminated_ =
        std::make_shared<boost::signals2::signal<void()>>();
    std::shared_ptr<SdpChannel> sdp_;
    std::unique_ptr<rec::RecordingFsm> fsm_;
};

}  // namespace mdl
