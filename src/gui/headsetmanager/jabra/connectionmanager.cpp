#include "headsetmanager/jabra/connectionmanager.h"

#include "client/api/client.h"
#include "headsetmanager/headsetlog.h"
#include "headsetmanager/jabra/jabramanager.h"
#include "orliskutils/logstatement.h"
#include "rpc/server/rpcserver.h"

namespace jabra {

ConnectionManager::ConnectionManager(api::RpcServer& server) : server_(server) {}

ConnectionManager::~ConnectionManager() { StopManager(); }

void ConnectionManager::StopManager() {
    // Events stop before the manager they reach goes, and the manager before the call service
    // it uses.
    if (client_) client_->disconnect();
    manager_.reset();
    client_.reset();
}

bool ConnectionManager::shouldConnect(std::uint32_t serviceId, const std::string&) {
    if (acceptedService_ != 0 || serviceId != server_.serviceId()) return false;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "Jabra integration accepting connection to service #" << std::to_string(serviceId);
    acceptedService_ = serviceId;
    return true;
}

void ConnectionManager::onConnected(std::uint32_t serviceId,
                                    std::shared_ptr<varno::VarnoClient> client) {
    if (serviceId != acceptedService_) return;
    client_ = std::move(client);
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "Starting Jabra integration.";
    manager_ = std::make_unique<JabraManager>(*client_->getCallService());
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "Jabra integration connected!";
}

void ConnectionManager::onConnectionError(std::uint32_t serviceId, const std::string& message) {
    if (serviceId != acceptedService_) return;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "Jabra integration connection error: " << message;
    // The client library has dropped the failed client and never reports its loss: without
    // letting go here, every later registration of the server would be refused.
    acceptedService_ = 0;
    StopManager();
}

void ConnectionManager::onDisconnecting(std::uint32_t serviceId) {
    if (serviceId != acceptedService_) return;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "Disconnected. Stopping Jabra integration.";
    acceptedService_ = 0;
    StopManager();
}

}  // namespace jabra
