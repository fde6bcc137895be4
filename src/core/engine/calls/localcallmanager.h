#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/calls/incomingadmission.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/icallrecordingmanager.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "orliskutils/threadchecker.h"
#include "platform/itelephonymonitor.h"

namespace mdl {

class AsyncExec;
class CodecNegotiator;
class IAlertHandler;
class ICallChannelFactory;
class ISessionFactory;
class ISoundSettings;
class IUserAccount;
class LocalCallManagerFsm;
class VoiceEngine;
struct CreateChannelData;

// The owner of the account's calls whose media runs on this computer: creates outgoing calls
// through its call-creation machine (which holds the other calls first when asked), admits or
// refuses every incoming INVITE of the account, lists the calls by name, announces calls
// created, changed and ended, and keeps the voice engine alive only through its calls (made on
// first need). A per-account service: nothing is created or admitted before Start, and Stop
// hangs every call up. Listed calls are stoppables of the service, and a call that reports it
// stopped leaves the list. GUI (engine) thread only; no lock.
class LocalCallManager final : public ILocalCallManager, public Network::ServiceManager {
public:
    using VoiceEngineMaker = std::function<std::shared_ptr<VoiceEngine>()>;
    using Connection = ILocalCallManager::Connection;

    // `account`, `sessionFactory` (the SIP user agent's, whose new INVITEs the manager takes
    // from construction on; null: no incoming calls) and
    // `soundSettings` (null: the voice engine keeps its own devices and nothing is switched)
    // outlive the manager. `makeVoiceEngine` replaces the engine made from the account's
    // settings (tests, headless runs).
    LocalCallManager(IUserAccount& account, std::shared_ptr<IAlertHandler> alertHandler,
                     ISessionFactory* sessionFactory, ISoundSettings* soundSettings,
                     std::shared_ptr<ICallChannelFactory> factory,
                     VoiceEngineMaker makeVoiceEngine = {});
    ~LocalCallManager() override;
    LocalCallManager(const LocalCallManager&) = delete;
    LocalCallManager& operator=(const LocalCallManager&) = delete;

    // ILocalCallManager
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool holdOthers) override;
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, const ReplaceCallInfo* replace,
                              bool startAtOnce, int direction, AnswerMode answerMode,
                              bool holdOthers) override;
    ChannelPtr CreateConferenceCall(const sip::NameAddr& target,
                                    const ReplaceCallInfo* replace) override;
    std::vector<ChannelPtr> GetCalls() override;
    std::vector<ChannelPtr> GetRingingCalls() override;
    ChannelPtr GetActiveCall() override;
    ChannelPtr GetCall(const std::wstring& name) override;
    unsigned GetNonHoldedCallsCount() override;
    bool GetOutgoingCallState() override;
    bool GetIncomingCallState() override;
    void HoldCalls(const std::wstring& name) override;
    void UnholdCalls(const std::wstring& name) override;
    void HangupAllCalls() override;
    void DropAllCalls() override;
    unsigned GetCallsCount() override { return static_cast<unsigned>(calls_.size()); }
    void SendDtmf(int tone) override;
    bool OwnsCallId(const std::wstring& callId) override;
    // The account's call-recording manager, built by the engine root and owned from now on:
    // its recording legs count as the client's own calls.
    void SetRecordingManager(std::unique_ptr<ICallRecordingManager> recordings);
    // Null while none was handed in.
    ICallRecordingManager* GetRecordingManager() const { return recordings_.get(); }
    // The account's meet, built by the engine root and kept from now on: its leg counts as one
    // of the client's own calls.
    void SetAdHocConfChannel(std::shared_ptr<adhocconf::IAdHocConfChannel> meet);
    std::shared_ptr<adhocconf::IAdHocConfChannel> GetAdHocConfChannel() override;
    Connection ConnectCallCreated(const CallSlot& slot) override;
    Connection ConnectScreenSharingInvite(const InviteSlot& slot) override;
    Connection ConnectCallTerminated(const CallSlot& slot) override;
    Connection ConnectCallStateChanged(const CallSlot& slot) override;
    boost::signals2::connection ConnectHoldResult(const ResultSlot& slot) override;
    boost::signals2::connection ConnectUnholdResult(const ResultSlot& slot) override;
    std::vector<std::shared_ptr<ICallControl>> GetHoldableCalls() override;
    std::vector<std::shared_ptr<ICallControl>> GetOwnCalls() override;
    ISessionFactory& GetSessionFactory() override;

    // Every outgoing form ends here; empty when no call may start now.
    ChannelPtr CreateOutgoingCall(CreateChannelData data);
    // The admission of a new incoming INVITE of the dialog usage manager (RFC 3261 13.3.1):
    // rejected with its status, or made a ringing call.
    void CreateIncoming(const sip::SipMessage& invite, std::shared_ptr<Session> session);
    // Lists and announces a new call.
    void AddChannel(const ChannelPtr& channel);
    void RemoveChannel(const std::wstring& name);
    // The live voice engine, made when none lives and sound is usable; empty otherwise.
    std::shared_ptr<VoiceEngine> GetVoiceEngine();
    // Applies the selected sound devices to the voice engine, pausing the calls' audio meanwhile.
    // GipsException reaches the caller.
    void DoSetSoundDevices();
    // The completion slots of the creation machine's batches.
    void OnHoldResult(bool succeeded);
    void OnUnholdResult(bool succeeded);

    // What the creation machine uses of its manager.
    IUserAccount& GetAccount() { return account_; }
    const std::shared_ptr<IAlertHandler>& GetAlertHandler() const { return alertHandler_; }
    ICallChannelFactory& GetFactory() { return *factory_; }
    PreferedRTPEncryptionLevel GetEncryptionLevel();
    // The calls chosen by the last HoldCalls (UnholdCalls); the machine empties them.
    std::vector<ChannelPtr>& HoldList() { return holdList_; }
    std::vector<ChannelPtr>& UnholdList() { return unholdList_; }
    void FireHoldResult(bool succeeded);
    void FireUnholdResult(bool succeeded);
    // The next channel's name: the decimal text of a process-wide counter, "0", "1", ...
    static std::wstring TakeChannelName();

protected:
    void DoStart() override;
    void DoStop() override;
    void DoForceStop() override;
    void OnStoppableStopped(IStoppable& stoppable) override;

private:
    struct Signals;

    std::shared_ptr<VoiceEngine> EnsureVoiceEngine();
    // The engine for a call that is answered or needs its media, with the sound devices set;
    // null once the manager is gone or when none can be made.
    VoiceEngineMaker CallVoiceEngineMaker();
    // Runs DoSetSoundDevices and logs a voice-engine failure under `context`.
    void SetSoundDevicesLogged(const wchar_t* context);
    bool IsIncomingCallLimitReached();
    // What the manager's state, `started` or not, does to a new INVITE now.
    IncomingAdmission AssessIncoming(bool started);
    // Gives the account's ringing gate what admission would do with a new INVITE now (nothing
    // rings at once unless the manager is `started`, idle and able to take a call).
    void PublishRinging(bool started);
    // The negotiation a new INVITE is checked against: the live engine's, else the one a new
    // engine would have. Built once per engine and per remote settings, not at every change of
    // the calls that publishes the ringing admission.
    std::shared_ptr<const CodecNegotiator> RingingNegotiator(
        const std::shared_ptr<VoiceEngine>& engine);
    void RefreshRinging() { PublishRinging(IsStarted()); }
    void RejectInvite(Session& session, int code, bool voiceEngineWarning = false);
    void OnSoundDevicesChanged();
    void OnMicMuteStateChanged(bool mute);
    void OnTelephonyCallStateChanged(const telephony::TelephonyCallState& state);
    void FireOnCallCreated(const std::weak_ptr<ILocalCallChannel>& channel);
    void FireOnCallStateChanged(const ChannelPtr& channel);
    void FireOnCallTerminated(const std::weak_ptr<ILocalCallChannel>& channel);

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    IUserAccount& account_;
    std::shared_ptr<IAlertHandler> alertHandler_;
    std::shared_ptr<ICallChannelFactory> factory_;
    VoiceEngineMaker makeVoiceEngine_;
    std::map<std::wstring, ChannelPtr> calls_;
    std::unique_ptr<Signals> signals_;
    std::unordered_map<std::wstring, Connection> stateConnections_;
    boost::signals2::connection newSession_;
    std::weak_ptr<VoiceEngine> voiceEngine_;
    // RingingNegotiator's last answer and the engine it was built from (none: the remote
    // settings'); dropped when the remote settings change.
    std::shared_ptr<const CodecNegotiator> ringingNegotiator_;
    std::weak_ptr<VoiceEngine> ringingNegotiatorEngine_;
    ISessionFactory* sessionFactory_;
    std::vector<ChannelPtr> holdList_;
    std::vector<ChannelPtr> unholdList_;
    std::unique_ptr<telephony::ITelephonyMonitor> telephonyMonitor_;
    ISoundSettings* soundSettings_;
    Connection soundDevicesConnection_;
    Connection micMuteConnection_;
    Connection soundCheckedConnection_;
    Connection telephonyConnection_;
    // What the ringing admission depends on beyond the calls themselves.
    std::vector<Connection> ringingConnections_;
    // The last try to make a voice engine failed: admission would refuse with 488.
    bool voiceEngineFailed_ = false;
    // An engine was made and none has failed since: a new call gets its own when it needs it.
    bool voiceEngineProven_ = false;
    // Expires with the manager: calls that outlive it make no engine through it.
    std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);
    std::unique_ptr<ICallRecordingManager> recordings_;
    // Released first: its leg and machine use the manager.
    std::shared_ptr<adhocconf::IAdHocConfChannel> meet_;
    // Last: its states' exit work still finds the members above.
    std::unique_ptr<LocalCallManagerFsm> fsm_;
    // A machine replaced by HangupAllCalls while it was processing, until it has finished.
    std::unique_ptr<LocalCallManagerFsm> retiredFsm_;
    std::unique_ptr<AsyncExec> retiredFsmTimer_;
};

}  // namespace mdl
