#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/registry/iservicediscoveryevents.h"

namespace rpctest {

// A registry service name no other test (or test run) uses; its shared object is removed by
// RemoveRegistry.
std::string UniqueServiceName();
void RemoveRegistry(const std::string& serviceName);

// Discovery reports as lines ("started 7 9001 desc", "stopped 7"), in order; any thread.
class RecordingDiscoveryListener : public tcp_pnp::IServiceDiscoveryEvents {
public:
    void onServiceStarted(std::uint32_t serviceId, std::uint16_t port, std::uint64_t value,
                          const std::string& description) override;
    void onServiceStopped(std::uint32_t serviceId) override;

    // Waits until `line` has been reported; true when it has.
    bool WaitFor(const std::string& line, std::chrono::milliseconds timeout);
    std::vector<std::string> Lines();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace rpctest
