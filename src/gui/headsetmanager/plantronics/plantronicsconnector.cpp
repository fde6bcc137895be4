/*
 * Opens the link to the simulated headsets, then sets up and starts an engine client whose
 * listener creates the Plantronics side on connection. Stop ends the client, while the headset
 * link lasts as long as the connector.
 */
#include "headsetmanager/plantronics/plantronicsconnector.h"

#include "client/api/engine.h"
#include "headsetmanager/headsetidentity.h"
#include "headsetmanager/plantronics/connectionmanager.h"
#include "headsetmanager/sdk/plantronics/buslink.h"
#include "rpc/server/enginehandler.h"

namespace plantronics {

PlantronicsConnector::PlantronicsConnector(api::RpcServer& server)
    : headsets_(std::make_unique<spokessim::BusLink>()), engine_(varno::VarnoEngine::create()) {
    // Timeout and listener are set before start, so they are in place for the first connection.
    engine_->setRequestTimeout(mdl::headset::kRequestTimeout);
    engine_->setListener(std::make_unique<ConnectionManager>(server));
    // No key of our own: the library presents the user's local API key.
    engine_->start(mdl::headset::kClientType, "", api::EngineHandler::kOwnVendorId,
                   mdl::headset::kVendorName, mdl::headset::kPlantronicsClientId, "Plantronics");
}

PlantronicsConnector::~PlantronicsConnector() = default;

void PlantronicsConnector::Stop() { engine_->stop(); }

}  // namespace plantronics
