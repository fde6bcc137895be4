// The entry points of the simulated runtime.

#include "headsetmanager/sdk/plantronics/spokessdk.h"

#include "headsetmanager/sdk/plantronics/spokesruntime.h"

using spokessim::SpokesRuntime;

// Whichever entry point comes first also creates the runtime and starts its event thread, unless
// other code has already used the instance.
std::int32_t InitSpokesRuntime() { return SpokesRuntime::Instance().Init(); }

std::int32_t ShutDownSpokesRuntime() { return SpokesRuntime::Instance().ShutDown(); }

std::int32_t getSessionManager(spokes::ISessionManager** manager) {
    return SpokesRuntime::Instance().GetSessionManager(manager);
}
