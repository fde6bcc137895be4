#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/icallrecordingmanager.h"
#include "engine/media/preferedrtpencryptionlevel.h"

namespace sip {
class NameAddr;
}

namespace mdl {

class IMediaAccount;
class IUserAccount;
class RecordingChannel;
class VoiceEngine;

// The account's call-recording manager: each recording is a session that places a recording
// leg to the provisioned "recording-uri" and lives until the leg ends (the service hangs up or
// refuses, the recording is stopped, or the recorded call ends). Built by the engine root and
// handed to the local call manager; the account and media account outlive it. Destroying it
// ends every leg without a signal. GUI thread only.
class CallRecordingManager final : public ICallRecordingManager {
public:
    using VoiceEngineSource = std::function<std::shared_ptr<VoiceEngine>()>;

    CallRecordingManager(IUserAccount& account, std::shared_ptr<IMediaAccount> media,
                         VoiceEngineSource voiceEngine);
    ~CallRecordingManager() override;
    CallRecordingManager(const CallRecordingManager&) = delete;
    CallRecordingManager& operator=(const CallRecordingManager&) = delete;

    bool IsRecordingCallId(const std::wstring& callId) override;
    bool StartRecording(ICallControl& call, std::wstring* error) override;
    bool StopRecording(ICallControl& call) override;
    bool IsRecordingAvailable() override;
    bool PauseRecording(ICallControl& call) override;
    bool ResumeRecording(ICallControl& call) override;
    Connection ConnectOnRecordingStarted(const CallSlot& slot) override;
    Connection ConnectOnRecordingStopped(const CallSlot& slot) override;

    // One recorded call's leg, from StartRecording until the leg has ended; shared, so that it
    // outlives the emission of its end.
    class RecordSession : public std::enable_shared_from_this<RecordSession> {
    public:
        RecordSession(IMediaAccount& media, ICallControl& call, const sip::NameAddr& target,
                      std::shared_ptr<VoiceEngine> voiceEngine,
                      PreferedRTPEncryptionLevel encryption);
        ~RecordSession();
        RecordSession(const RecordSession&) = delete;
        RecordSession& operator=(const RecordSession&) = delete;

        ICallControl* Call() const { return call_; }
        // Null once the leg has ended.
        RecordingChannel* Leg() const { return leg_.get(); }
        boost::signals2::connection ConnectOnStarted(const CallSlot& slot);
        boost::signals2::connection ConnectOnStopped(const CallSlot& slot);

    private:
        void OnCallTerminated();
        void OnLegTerminated();

        ICallControl* call_;
        boost::signals2::signal<void(ICallControl*)> started_, stopped_;
        std::shared_ptr<RecordingChannel> leg_;
        ICallControl::Connection callTerminated_;
        boost::signals2::scoped_connection legConnected_, legTerminated_;
    };

private:
    std::wstring RecordingUri() const;
    // The oldest session of `call`; null when it has none.
    RecordSession* Find(ICallControl& call) const;
    void OnSessionStopped(ICallControl* call);

    IUserAccount& account_;
    std::shared_ptr<IMediaAccount> media_;
    VoiceEngineSource voiceEngine_;
    // In the order they were started; each with the manager's connection to its signals.
    struct Entry {
        std::shared_ptr<RecordSession> session;
        boost::signals2::scoped_connection started, stopped;
    };
    std::vector<std::unique_ptr<Entry>> sessions_;
    boost::signals2::signal<void(ICallControl*)> started_, stopped_;
};

}  // namespace mdl
