#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "rpc/idl/CallStateEvents.h"

namespace jabra {

class JabraManager;

// Turns the engine's call-state events into hook, ringer, hold and mute commands for every
// known headset. Owned by the client library, which calls it on its event thread.
// The events not overridden here change nothing in a headset.
class CallStateEvents : public varno::remoting::CallStateEventsNull {
public:
    explicit CallStateEvents(JabraManager& manager);

    void onConnecting(const std::string& callId) override;
    void onCalling(const std::string& callId) override;
    void onRinging(const std::string& callId) override;
    void onConnected(const std::string& callId) override;
    void onOnHold(const std::string& callId) override;
    void onResuming(const std::string& callId) override;
    void onTerminated(const std::string& callId) override;
    void onSystemMicMuteChanged(bool muted) override;

private:
    void EndCurrentCall();
    void EndPendingCall();

    std::mutex lock_;
    bool ringing_ = false;
    JabraManager& manager_;
};

}  // namespace jabra
