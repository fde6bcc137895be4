/*
 * Gives registry tests their own service names and records what discovery reports. Callbacks
 * append lines under a mutex and wake waiters, so a test thread can wait for a line or copy the
 * list.
 */
#include "registrytestkit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "rpc/registry/impl/sharedregistry.h"

namespace rpctest {

std::string UniqueServiceName() {
    static std::atomic<int> counter{0};
    return "dialcraft-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

void RemoveRegistry(const std::string& serviceName) {
    // Unlinking removes only the name; processes that have the object mapped keep it. A missing
    // object is fine, as the result is ignored.
    shm_unlink(tcp_pnp::impl::SharedRegistry::ObjectName(serviceName).c_str());
}

void RecordingDiscoveryListener::onServiceStarted(std::uint32_t serviceId, std::uint16_t port,
                                                  std::uint64_t value,
                                                  const std::string& description) {
    std::lock_guard lock(mutex_);
    lines_.push_back("started " + std::to_string(serviceId) + " " + std::to_string(port) + " " +
                     std::to_string(value) + " " + description);
    changed_.notify_all();
}

void RecordingDiscoveryListener::onServiceStopped(std::uint32_t serviceId) {
    std::lock_guard lock(mutex_);
    lines_.push_back("stopped " + std::to_string(serviceId));
    changed_.notify_all();
}

bool RecordingDiscoveryListener::WaitFor(const std::string& line,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The list is searched before the first sleep, so a line reported earlier counts at once. A
    // repeated line cannot be told from its first report.
    return changed_.wait_for(lock, timeout, [&] {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
}

std::vector<std::string> RecordingDiscoveryListener::Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace rpctest
