#include "rpc/registry/impl/servicediscoveryimpl.h"

#include <chrono>
#include <cstring>

#include "platform/threadname.h"
#include "rpc/registry/impl/datalock.h"
#include "rpc/registry/impl/sharedwords.h"
#include "rpc/registry/iservicediscoveryevents.h"

namespace tcp_pnp::impl {

namespace {

constexpr std::chrono::milliseconds kTick{100};
constexpr std::chrono::milliseconds kScanPeriod{2000};

}  // namespace

ServiceDiscoveryImpl::ServiceDiscoveryImpl(const std::string& serviceName,
                                           IServiceDiscoveryEvents* listener)
    : SharedRegistry(serviceName), listener_(listener) {}

ServiceDiscoveryImpl::~ServiceDiscoveryImpl() { Stop(); }

void ServiceDiscoveryImpl::Start() {
    if (started_) return;
    firstScanPending_ = true;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    started_ = true;
}

void ServiceDiscoveryImpl::Stop() {
    if (!started_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    started_ = false;
}

void ServiceDiscoveryImpl::Run() {
    SetThreadName("ServiceDiscovery::run");
    std::unique_lock lock(mutex_);
    std::chrono::milliseconds elapsed{0};
    while (true) {
        wake_.wait_for(lock, kTick);
        if (stop_) return;
        elapsed += kTick;
        if (!firstScanPending_ && elapsed < kScanPeriod) continue;
        try {
            Scan();
        } catch (...) {
            // A failing scan (a listener that throws included) ends discovery.
            stop_ = true;
        }
        firstScanPending_ = false;
        elapsed = std::chrono::milliseconds{0};
    }
}

bool ServiceDiscoveryImpl::IsRunning(RegistryEntry& entry) {
    if (SharedWords::TryLock(entry.ownerLock)) {
        SharedWords::Unlock(entry.ownerLock);
        return false;
    }
    if (!SharedWords::ProbeOwner(entry)) return false;
    DataLock data(entry);
    return (entry.flags & kRunningFlag) != 0;
}

void ServiceDiscoveryImpl::Scan() {
    for (int i = 0; i < kRegistryEntries; ++i) {
        RegistryEntry& entry = Entry(i);
        const bool running = IsRunning(entry);
        if (running == known_[i]) continue;
        known_[i] = running;
        std::uint16_t port = 0;
        std::uint64_t value = 0;
        std::string description;
        {
            DataLock data(entry);
            port = entry.port;
            value = entry.value;
            description.assign(entry.description,
                               strnlen(entry.description, sizeof entry.description));
        }
        const auto serviceId = static_cast<std::uint32_t>(i + 1);
        if (running) {
            listener_->onServiceStarted(serviceId, port, value, description);
        } else {
            listener_->onServiceStopped(serviceId);
        }
    }
}

}  // namespace tcp_pnp::impl
