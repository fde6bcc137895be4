#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/api/callservice.h"
#include "client/api/client.h"
#include "client/api/ivarnoengineevents.h"
#include "headsetmanager/headsetlog.h"
#include "orliskutils/logstatement.h"
#include "rpc/server/rpcserver.h"

namespace mdl {

// What a vendor's connection manager writes in the log, each line followed by its detail.
struct HeadsetConnectionLines {
    const char* accepting;
    const char* starting;
    const char* connected;
    const char* error;
    const char* stopping;
};

// Accepts only this process's own RPC server and, while connected to it, keeps one vendor's
// device manager, made with the client's call service. Called on the client library's discovery
// thread only.
template <typename DeviceManager>
class HeadsetConnectionManager : public varno::IVarnoEngineEvents {
public:
    HeadsetConnectionManager(api::RpcServer& server, const HeadsetConnectionLines& lines)
        : server_(server), lines_(lines) {}
    ~HeadsetConnectionManager() override { StopManager(); }

    bool shouldConnect(std::uint32_t serviceId, const std::string&) override {
        if (acceptedService_ != 0 || serviceId != server_.serviceId()) return false;
        ORLISK_LOG(HeadsetLog(), orlisk::sev::debug)
            << lines_.accepting << std::to_string(serviceId);
        acceptedService_ = serviceId;
        return true;
    }

    void onConnected(std::uint32_t serviceId, std::shared_ptr<varno::VarnoClient> client) override {
        if (serviceId != acceptedService_) return;
        client_ = std::move(client);
        ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << lines_.starting;
        manager_ = std::make_unique<DeviceManager>(*client_->getCallService());
        ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << lines_.connected;
    }

    void onConnectionError(std::uint32_t serviceId, const std::string& message) override {
        if (serviceId != acceptedService_) return;
        ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << lines_.error << message;
        // The client library has dropped the failed client and never reports its loss: without
        // letting go here, every later registration of the server would be refused.
        acceptedService_ = 0;
        StopManager();
    }

    void onDisconnecting(std::uint32_t serviceId) override {
        if (serviceId != acceptedService_) return;
        ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << lines_.stopping;
        acceptedService_ = 0;
        StopManager();
    }

private:
    void StopManager() {
        // Events stop before the manager they reach goes, and the manager before the call
        // service it uses.
        if (client_) client_->disconnect();
        manager_.reset();
        client_.reset();
    }

    std::uint32_t acceptedService_ = 0;
    api::RpcServer& server_;
    const HeadsetConnectionLines& lines_;
    std::shared_ptr<varno::VarnoClient> client_;
    std::unique_ptr<DeviceManager> manager_;
};

}  // namespace mdl
