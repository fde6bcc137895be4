/*
 * Binds the shared headset connection manager to the Plantronics manager type and hands it the
 * texts for its connection messages.
 */
#include "headsetmanager/plantronics/connectionmanager.h"

namespace plantronics {

namespace {

// The texts are matched to the struct's fields by position, so their order matters.
const mdl::HeadsetConnectionLines kLines{
    "Plantronics integration accepting connection to service #",
    "Starting Plantronics integration.", "Plantronics integration connected!",
    "Plantronics integration connection error: ",
    "Disconnected. Stopping Plantronics integration."};

}  // namespace

ConnectionManager::ConnectionManager(api::RpcServer& server)
    : mdl::HeadsetConnectionManager<PlantronicsManager>(server, kLines) {}

ConnectionManager::~ConnectionManager() = default;

}  // namespace plantronics
