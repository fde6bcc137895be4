#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "rpc/idl/CallLifecycleEvents.h"
#include "rpc/idl/CallService.h"
#include "rpc/idl/CallStateEvents.h"
#include "rpc/server/rpcservices.h"

class IThreadSwitcher;

namespace mdl {
class ILocalCallChannel;
}

namespace api {

// The CallService of one client connection: each request runs its engine work on the GUI
// thread through the server's switcher while the connection thread waits; and the connection's
// source of call events, which it passes to the listeners its event channel installs, each
// state change once. Made by the processor factory, shared by the connection's processor and
// engine handler; requests on the connection thread, slots on the GUI thread, where a slot
// keeps the handler alive while it runs.
class CallServiceHandler : public varno::remoting::CallServiceIf,
                           public std::enable_shared_from_this<CallServiceHandler> {
public:
    static std::shared_ptr<CallServiceHandler> create(std::uint32_t id, const RpcServices& services,
                                                      IThreadSwitcher& switcher);
    // GUI thread. Connects the slots to the account's calls and the sound settings; each slot
    // holds the handler only while it runs.
    void connectSlots();
    ~CallServiceHandler() override;
    CallServiceHandler(const CallServiceHandler&) = delete;
    CallServiceHandler& operator=(const CallServiceHandler&) = delete;

    void getCalls(std::vector<std::string>& result) override;
    varno::remoting::CallState getCallState(const std::string& callId) override;
    void getRemotePartyDisplayName(std::string& result, const std::string& callId) override;
    void getRemotePartyDisplayNumber(std::string& result, const std::string& callId) override;
    void getRemotePartyId(std::string& result, const std::string& callId) override;
    std::int64_t getDuration(const std::string& callId) override;
    std::int64_t getStartTime(const std::string& callId) override;
    bool isSystemMicMuted() override;
    void placeCall(const std::string& phoneNumber) override;
    void answerCall(const std::string& callId) override;
    void declineCall(const std::string& callId) override;
    void hangupCall(const std::string& callId) override;
    void holdCall(const std::string& callId) override;
    void resumeCall(const std::string& callId) override;
    void transferCallTo(const std::string& callId, const std::string& remoteParty) override;
    bool sendDtmf(const std::string& callId, varno::remoting::DtmfTone tone) override;
    void setSystemMicMuted(bool muted) override;
    void playAlertSoundInCall(const std::string& callId, const std::string& soundFile) override;

    // Connection thread, from the engine handler.
    void setApiVersion(std::int32_t version);
    void setEnabled(bool enabled);
    // Not owned; null resets.
    void setCallStateListener(varno::remoting::CallStateEventsIf* listener);
    void setCallLifecycleListener(varno::remoting::CallLifecycleEventsIf* listener);

    // The wire state of a call; the failure response decides between busy, declined and failed.
    static varno::remoting::CallState toCallState(mdl::ILocalCallChannel& channel);
    static varno::remoting::CallFailure toCallFailure(int sipStatus);

private:
    using ChannelPtr = std::shared_ptr<mdl::ILocalCallChannel>;

    CallServiceHandler(std::uint32_t id, const RpcServices& services, IThreadSwitcher& switcher);

    void checkApiAccess();
    // Runs `work` on the GUI thread and waits; its exception is thrown here.
    void onGuiThread(const std::function<void()>& work);
    // Access check, then `work` with the call's channel on the GUI thread.
    void withChannel(const std::string& callId, const std::function<void(ChannelPtr&)>& work);
    ChannelPtr channelFromId(const std::string& callId);

    void onCallCreated(const ChannelPtr& channel);
    void onCallTerminated(const ChannelPtr& channel);
    void onCallStateChanged(const ChannelPtr& channel);
    void onMicMuteChanged(bool muted);
    bool isEnabled();
    bool isRepeatedState(const std::string& callId, mdl::ILocalCallChannel& channel);
    void notifyCallStateListener(const std::string& callId, mdl::ILocalCallChannel& channel);
    std::string tag() const;

    const std::uint32_t id_;
    RpcServices services_;
    IThreadSwitcher& threadSwitcher_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> connections_;

    std::mutex stateMutex_;
    std::int32_t apiVersion_ = 0;
    bool enabled_ = true;

    std::mutex listenerMutex_;
    std::map<std::string, varno::remoting::CallState> lastStates_;
    varno::remoting::CallLifecycleEventsIf* callLifecycleListener_ = nullptr;
    varno::remoting::CallStateEventsIf* callStateListener_ = nullptr;
};

}  // namespace api
