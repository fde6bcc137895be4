#pragma once

namespace mdl {

// One vendor's built-in headset client of the engine's RPC API. Made, stopped and destroyed on
// the GUI thread by the headset integration.
class HeadsetConnector {
public:
    HeadsetConnector() = default;
    virtual ~HeadsetConnector() = default;
    HeadsetConnector(const HeadsetConnector&) = delete;
    HeadsetConnector& operator=(const HeadsetConnector&) = delete;

    // Ends discovery and shuts the connection down, so a request in flight fails at once; the
    // device manager stays until destruction.
    virtual void Stop() = 0;
};

}  // namespace mdl
