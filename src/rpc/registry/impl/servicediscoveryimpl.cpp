#include "rpc/registry/impl/servicediscoveryimpl.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/threadname.h"
#include "rpc/registry/impl/datalock.h"
#include "rpc/registry/impl/sharedwords.h"
#include "rpc/registry/iservicediscoveryevents.h"

namespace tcp_pnp::impl {

namespace {

constexpr std::chrono::milliseconds kFirstScanDelay{100};
constexpr std::chrono::milliseconds kScanPeriod{2000};

}  // namespace

ServiceDiscoveryImpl::ServiceDiscoveryImpl(const std::string& serviceName,
                                           IServiceDiscoveryEvents* listener)
    : SharedRegistry(serviceName), listener_(listener) {}

ServiceDiscoveryImpl::~ServiceDiscoveryImpl() { Stop(); }

void ServiceDiscoveryImpl::Start() {
    if (started_) return;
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
    // The thread sleeps until the next scan is due or Stop wakes it: an idle program is not woken
    // between scans.
    std::chrono::milliseconds wait = kFirstScanDelay;
    while (!wake_.wait_for(lock, wait, [this] { return stop_; })) {
        try {
            Scan();
        } catch (...) {
            // A failing scan (a listener that throws included) ends discovery.
            return;
        }
        wait = kScanPeriod;
    }
}

void ServiceDiscoveryImpl::Scan() {
    struct Seen {
        bool running = false;
        std::uint16_t port = 0;
        std::uint64_t value = 0;
        std::string description;
        std::string stamp;
    };
    std::array<Seen, kRegistryEntries> seen;
    // A free owner lock means nobody owns the entry; the owners of the others are probed
    // together, so a full table costs one probe's time and a killed owner is noticed in time.
    std::vector<int> owned;
    std::vector<RegistryEntry*> owners;
    for (int i = 0; i < kRegistryEntries; ++i) {
        RegistryEntry& entry = Entry(i);
        if (SharedWords::TryLock(entry.ownerLock)) {
            SharedWords::Unlock(entry.ownerLock);
            continue;
        }
        owned.push_back(i);
        owners.push_back(&entry);
    }
    const std::vector<bool> alive = SharedWords::ProbeOwners(owners);
    for (std::size_t k = 0; k < owners.size(); ++k) {
        if (!alive[k]) continue;
        RegistryEntry& entry = *owners[k];
        Seen& now = seen[owned[k]];
        DataLock data(entry);
        now.running = (entry.flags & kRunningFlag) != 0;
        if (!now.running) continue;
        now.port = entry.port;
        now.value = entry.value;
        now.description.assign(entry.description,
                               strnlen(entry.description, sizeof entry.description));
        now.stamp.assign(entry.reserved, strnlen(entry.reserved, sizeof entry.reserved));
    }
    // Every stop before any start: a server that re-registered, on its old entry or another,
    // is reported gone before its new registration is offered.
    for (int i = 0; i < kRegistryEntries; ++i) {
        if (!known_[i] || (seen[i].running && seen[i].stamp == stamps_[i])) continue;
        known_[i] = false;
        listener_->onServiceStopped(static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kRegistryEntries; ++i) {
        const Seen& now = seen[i];
        if (known_[i] || !now.running) continue;
        known_[i] = true;
        stamps_[i] = now.stamp;
        listener_->onServiceStarted(static_cast<std::uint32_t>(i + 1), now.port, now.value,
                                    now.description);
    }
}

}  // namespace tcp_pnp::impl
