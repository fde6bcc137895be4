#pragma once

#include <string>

#include "engine/networkmonitor/inetworkmonitor.h"

namespace testsupport {

// The loopback network as the engine's network monitor: 127.0.0.1 while connected, which it is
// until the test reports otherwise (or says so at construction).
class LoopbackNetwork final : public mdl::network::INetworkMonitor {
public:
    explicit LoopbackNetwork(mdl::network::ConnectionState initial = mdl::network::Connected)
        : state(initial) {}

    void Restart() override {}
    void Start(const std::wstring&) override {}
    mdl::network::ConnectionState GetConnectionState() const override { return state; }
    std::string GetLocalAddress() const override {
        return state == mdl::network::Connected ? "127.0.0.1" : "";
    }

    // Changes the state and raises the change, as the real monitor does.
    void Report(mdl::network::ConnectionState newState) {
        state = newState;
        RaiseConnectionStateChanged(state);
    }

    mdl::network::ConnectionState state;
};

}  // namespace testsupport
