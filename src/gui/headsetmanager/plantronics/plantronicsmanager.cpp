/*
 * Brings up the headset runtime, registers a session and links it with the engine's call service
 * in both directions. Init goes step by step and gives up at the first one it cannot do without;
 * the event sink is made last, so its presence means that the session and its call commands are
 * there. Release undoes the work in reverse and also copes with a partly finished Init.
 */
#include "headsetmanager/plantronics/plantronicsmanager.h"

#include "client/api/callservice.h"
#include "headsetmanager/headsetlog.h"
#include "headsetmanager/plantronics/calleventsink.h"
#include "headsetmanager/plantronics/dialcraftcallevents.h"
#include "headsetmanager/sdk/plantronics/spokessdk.h"
#include "orliskutils/logstatement.h"

namespace plantronics {

namespace {

constexpr const wchar_t* kSessionName = L"Orlisk Dialcraft RPC";
constexpr std::int32_t kCallControl = 1;

}  // namespace

PlantronicsManager::PlantronicsManager(varno::CallService& callService)
    : callService_(callService) {
    Init();
    // No sink means Init stopped early, and callCommand_ may be null.
    if (!eventSink_) return;
    try {
        callService_.setCallStateEventsHandler(
            std::make_unique<DialcraftCallEvents>(*callCommand_));
    } catch (...) {
        // Left registered, the session would outlive every reconnection.
        Release();
        // The destructor does not run for a constructor that throws, hence the explicit Release
        // before this.
        throw;
    }
}

PlantronicsManager::~PlantronicsManager() { Release(); }

void PlantronicsManager::Init() {
    InitSpokesRuntime();
    if (const auto error = getSessionManager(&sessionManager_); error != 0) {
        sessionManager_ = nullptr;
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::error)
            << "Could not get a Plantronics session manager. Error: " << std::to_string(error);
        return;
    }
    if (sessionManager_->registerSession(kSessionName, &session_) != 0) {
        session_ = nullptr;
        return;
    }
    // Optional: without a default session the setup still goes on.
    if (sessionManager_->getDefaultSession(&defaultSession_) == 0) {
        session_->getSessionNumber(&sessionNumber_);
        defaultSession_->setDefaultSession(sessionNumber_);
    } else {
        defaultSession_ = nullptr;
    }
    sessionManager_->setCallControl(sessionNumber_, kCallControl);
    if (session_->getCallCommand(&callCommand_) != 0) {
        callCommand_ = nullptr;
        return;
    }
    eventSink_ = std::make_unique<CallEventSink>(callService_, *session_);
}

void PlantronicsManager::Release() {
    // The sink leaves the session before the session is released.
    eventSink_.reset();
    // A session exists only if the manager that registered it does, so sessionManager_ needs no
    // check of its own.
    if (session_ != nullptr) sessionManager_->unregisterSession(session_);
    session_ = nullptr;
    callCommand_ = nullptr;
    // Runs even when no session was registered, because Init starts the runtime before anything
    // can fail.
    ShutDownSpokesRuntime();
}

}  // namespace plantronics
