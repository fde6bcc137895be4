#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "headsetmanager/sdk/plantronics/spokessdk.h"

namespace varno {
class CallService;
}

namespace plantronics {

// Turns the headsets' call events into the engine's call requests. Added to the session while it
// lives; the runtime calls it on its own thread, and each event, with its request, runs whole.
class CallEventSink : public spokes::ICallEvents {
public:
    CallEventSink(varno::CallService& callService, spokes::ISession& session);
    ~CallEventSink() override;
    CallEventSink(const CallEventSink&) = delete;
    CallEventSink& operator=(const CallEventSink&) = delete;

    bool OnCallStateChanged(const spokes::CallStateEventArgs& args) override;
    // A headset's own dialling is not followed.
    bool OnCallRequest(const spokes::CallRequestEventArgs& args) override;

    // "CALL_STATE_ACCEPT_CALL", ...; a state outside 0 to 34 as "CALL_STATE(<value>)".
    static std::string StateName(std::int32_t state);

private:
    void Request(std::int32_t state, const std::string& id);

    varno::CallService& callService_;
    spokes::ISession& session_;
    std::mutex lock_;
};

}  // namespace plantronics
