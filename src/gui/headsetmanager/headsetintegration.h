#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rpc/server/rpcserver.h"

namespace api {
class EngineHandler;
}

namespace mdl {

class HeadsetConnector;

// Owns the built-in headset connectors and keeps one headset from being driven by two
// integrations: a vendor's own integration connected to the RPC server switches the built-in
// client of that vendor off, whichever of the two starts first. Made, started, stopped and
// destroyed on the GUI thread; the rule runs on the RPC server's connection threads.
class HeadsetIntegration {
public:
    explicit HeadsetIntegration(api::RpcServer& server);
    virtual ~HeadsetIntegration();
    HeadsetIntegration(const HeadsetIntegration&) = delete;
    HeadsetIntegration& operator=(const HeadsetIntegration&) = delete;

    // Never throws.
    void Start();
    void Stop();
    void DisableJabra();
    void DisablePlantronics();

    // Whether `handler`'s vendor or client id holds `word`, in any case.
    static bool Matches(api::EngineHandler& handler, const std::string& word);

private:
    void CreateConnectors();
    void OnHandlerStarted(api::EngineHandler& handler);
    void SwitchOffBuiltIn(const std::string& clientId);
    bool OutsideClientConnected(const std::string& word);

    api::RpcServer& server_;
    bool started_ = false;
    std::vector<std::unique_ptr<HeadsetConnector>> connectors_;
    api::RpcServer::Connection handlerStartedConnection_;
    bool jabraDisabled_ = false;
    bool plantronicsDisabled_ = false;
};

}  // namespace mdl
