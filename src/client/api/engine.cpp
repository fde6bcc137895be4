#include "client/api/engine.h"

#include <exception>

#include "client/api/client.h"
#include "client/api/ivarnoengineevents.h"
#include "client/priv/logsink.h"

namespace varno {

std::shared_ptr<VarnoEngine> VarnoEngine::create(const std::string& serviceName) {
    return std::shared_ptr<VarnoEngine>(new VarnoEngine(serviceName));
}

VarnoEngine::VarnoEngine(const std::string& serviceName)
    : serviceName_(serviceName), discovery_(serviceName, this, false) {}

VarnoEngine::~VarnoEngine() { stop(); }

void VarnoEngine::setListener(std::unique_ptr<IVarnoEngineEvents> listener) {
    listener_ = std::move(listener);
}

void VarnoEngine::start(std::int32_t clientType, const std::string& apiKey,
                        const std::string& vendorId, const std::string& vendorName,
                        const std::string& clientId, const std::string& clientName) {
    VARNO_LOG(priv::LogSink::kProgress, "Staring VarnoClient vendorId=" + vendorId +
                                            ", vendorName=" + vendorName +
                                            ", clentName=" + clientName);
    clientType_ = clientType;
    apiKey_ = apiKey;
    vendorId_ = vendorId;
    vendorName_ = vendorName;
    clientId_ = clientId;
    clientName_ = clientName;
    {
        std::lock_guard lock(connectingMutex_);
        stopping_ = false;
    }
    discovery_.start();
}

void VarnoEngine::stop() {
    {
        std::lock_guard lock(connectingMutex_);
        stopping_ = true;
        if (connecting_) connecting_->disconnect();
    }
    discovery_.stop();
    for (auto& [serviceId, client] : clients_) client->disconnect();
    clients_.clear();
}

void VarnoEngine::onServiceStarted(std::uint32_t serviceId, std::uint16_t port, std::uint64_t value,
                                   const std::string& description) {
    if (!listener_ || !listener_->shouldConnect(serviceId, description)) return;
    try {
        auto client =
            std::make_shared<VarnoClient>(serviceId, port, value, description, serviceName_);
        client->setRequestTimeout(requestTimeout_);
        setConnecting(client);
        client->start(clientType_, apiKey_, vendorId_, vendorName_, clientId_, clientName_);
        clients_[serviceId] = client;
        try {
            listener_->onConnected(serviceId, client);
        } catch (...) {
            // A listener that could not take the client is not told of its loss later.
            clients_.erase(serviceId);
            client->disconnect();
            throw;
        }
        setConnecting(nullptr);
    } catch (const std::exception& error) {
        setConnecting(nullptr);
        VARNO_LOG(priv::LogSink::kError,
                  std::string("Error in VarnoEngine::onServiceStarted: ") + error.what());
        listener_->onConnectionError(serviceId, error.what());
    }
}

void VarnoEngine::setConnecting(std::shared_ptr<VarnoClient> client) {
    std::lock_guard lock(connectingMutex_);
    // A stop that came first found nothing to cut off: this client goes at once.
    if (client && stopping_) client->disconnect();
    connecting_ = std::move(client);
}

void VarnoEngine::onServiceStopped(std::uint32_t serviceId) {
    const auto it = clients_.find(serviceId);
    if (it == clients_.end()) return;
    if (listener_) listener_->onDisconnecting(serviceId);
    it->second->disconnect();
    clients_.erase(it);
}

}  // namespace varno
