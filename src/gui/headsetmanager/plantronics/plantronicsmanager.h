#pragma once

#include <cstdint>
#include <memory>

namespace spokes {
class ICallCommand;
class IDefaultSession;
class ISession;
class ISessionManager;
}  // namespace spokes
namespace varno {
class CallService;
}

namespace plantronics {

class CallEventSink;

// The Plantronics side of the built-in headset support while its connector is connected: starts
// the headset runtime, registers this program's session with it and, once the session's call
// commands are at hand, joins the headsets' call events and the engine's call-state events to
// each other. A runtime that fails leaves the manager in place doing nothing. Made and destroyed
// on the client library's discovery thread (or the GUI thread at exit).
class PlantronicsManager {
public:
    // Throws what registering the call-state handler throws, after undoing all it did.
    explicit PlantronicsManager(varno::CallService& callService);
    virtual ~PlantronicsManager();
    PlantronicsManager(const PlantronicsManager&) = delete;
    PlantronicsManager& operator=(const PlantronicsManager&) = delete;

private:
    void Init();
    void Release();

    varno::CallService& callService_;
    spokes::ISessionManager* sessionManager_ = nullptr;
    spokes::ISession* session_ = nullptr;
    spokes::ICallCommand* callCommand_ = nullptr;
    spokes::IDefaultSession* defaultSession_ = nullptr;
    std::int32_t sessionNumber_ = -1;
    std::unique_ptr<CallEventSink> eventSink_;
};

}  // namespace plantronics
