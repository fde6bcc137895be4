/*
 * Binds the shared headset connection template to JabraManager and supplies its Jabra message
 * texts; the connecting and disconnecting themselves are left to that base class.
 */
#include "headsetmanager/jabra/connectionmanager.h"

namespace jabra {

namespace {

const mdl::HeadsetConnectionLines kLines{
    "Jabra integration accepting connection to service #", "Starting Jabra integration.",
    "Jabra integration connected!",
    "Jabra integration connection error: ", "Disconnected. Stopping Jabra integration."};

}  // namespace

ConnectionManager::ConnectionManager(api::RpcServer& server)
    : mdl::HeadsetConnectionManager<JabraManager>(server, kLines) {}

ConnectionManager::~ConnectionManager() = default;

}  // namespace jabra
