/*
 * Creates the headset link first, then an engine whose listener is a ConnectionManager for the
 * given server; timeout and listener are set before the engine starts.
 */
#include "headsetmanager/jabra/jabraconnector.h"

#include "client/api/engine.h"
#include "headsetmanager/headsetidentity.h"
#include "headsetmanager/jabra/connectionmanager.h"
#include "headsetmanager/sdk/jabra/buslink.h"
#include "rpc/server/enginehandler.h"

namespace jabra {

JabraConnector::JabraConnector(api::RpcServer& server)
    : headsets_(std::make_unique<jabrasim::BusLink>()), engine_(varno::VarnoEngine::create()) {
    engine_->setRequestTimeout(mdl::headset::kRequestTimeout);
    engine_->setListener(std::make_unique<ConnectionManager>(server));
    // No key of our own: the library presents the user's local API key.
    engine_->start(mdl::headset::kClientType, "", api::EngineHandler::kOwnVendorId,
                   mdl::headset::kVendorName, mdl::headset::kJabraClientId, "Jabra");
}

// Members go in reverse order: the engine reference is dropped before the headset link.
JabraConnector::~JabraConnector() = default;

void JabraConnector::Stop() { engine_->stop(); }

}  // namespace jabra
