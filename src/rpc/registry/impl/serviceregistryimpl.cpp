/*
 * Claims one entry of the shared table for a service and keeps it until destruction. The
 * constructor tries the entries in random order, starts the thread that turns pings into pongs,
 * and then writes the port and description. The claim lock covers the takeover of an entry, the
 * owner lock is held for the whole registration, and the data lock guards the fields discovery
 * reads. Discovery passes over the entry until SetRunning sets its flag.
 */
#include "rpc/registry/impl/serviceregistryimpl.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>

#include "platform/threadname.h"
#include "rpc/registry/freeport.h"
#include "rpc/registry/impl/datalock.h"
#include "rpc/registry/impl/sharedwords.h"

namespace tcp_pnp::impl {

namespace {

constexpr std::chrono::milliseconds kClaimPatience{100};

void Reset(RegistryEntry& entry) {
    {
        DataLock lock(entry);
        entry.flags = 0;
        entry.value = 0;
        entry.description[0] = '\0';
        entry.reserved[0] = '\0';
    }
    SharedWords::Drain(entry.ping);
    SharedWords::Drain(entry.pong);
}

// 16 random hexadecimal digits: a process that re-registers on the same entry and port still
// gets a stamp its discovery peers have not seen.
std::string NewStamp() {
    std::mt19937_64 engine(std::random_device{}());
    // Sixteen digits and the terminating zero fill the 17 bytes; a draw of 255 gives fourteen
    // zeros and ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

}  // namespace

ServiceRegistryImpl::ServiceRegistryImpl(const std::string& serviceName, std::uint16_t port,
                                         const std::string& description)
    : SharedRegistry(serviceName) {
    std::array<int, kRegistryEntries> order{};
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 engine(std::random_device{}());
    std::shuffle(order.begin(), order.end(), engine);
    const auto taken =
        std::find_if(order.begin(), order.end(), [this](int i) { return TryTake(i); });
    if (taken == order.end()) throw std::logic_error("Service registry is full!");
    serviceId_ = static_cast<std::uint32_t>(*taken + 1);
    entry_ = &Entry(*taken);
    // Answers a probe that came before the owner thread runs.
    if (SharedWords::TryWait(entry_->ping)) SharedWords::Post(entry_->pong);
    ownerThread_ = std::thread([this] { AnswerProbes(); });
    // The destructor does not run when the constructor throws, and destroying a joinable thread
    // would end the program, so Release joins it and frees the entry here.
    try {
        Fill(port, description);
    } catch (...) {
        Release();
        throw;
    }
}

ServiceRegistryImpl::~ServiceRegistryImpl() { Release(); }

bool ServiceRegistryImpl::TryTake(int index) {
    RegistryEntry& entry = Entry(index);
    if (!SharedWords::LockUntil(entry.claimLock,
                                std::chrono::steady_clock::now() + kClaimPatience)) {
        // A claim left by a process that died while claiming.
        SharedWords::ForceFree(entry.claimLock);
        randomSleep(50, 150);
        if (!SharedWords::TryLock(entry.claimLock)) return false;
    }
    bool taken = SharedWords::TryLock(entry.ownerLock);
    // A held entry is taken over only when its owner neither answers nor has a living process.
    if (!taken && !SharedWords::ProbeOwner(entry)) {
        SharedWords::ForceFree(entry.ownerLock);
        taken = SharedWords::TryLock(entry.ownerLock);
    }
    if (taken) Reset(entry);
    SharedWords::Unlock(entry.claimLock);
    return taken;
}

void ServiceRegistryImpl::Fill(std::uint16_t port, const std::string& description) {
    if (entry_->version != kRegistryVersion) {
        throw std::runtime_error("Invalid version number in service registry!");
    }
    // 255 characters is the longest that fits the 256 bytes with its terminating zero.
    if (description.size() >= sizeof entry_->description) {
        throw std::invalid_argument("The description is too long");
    }
    const std::string stamp = NewStamp();
    DataLock lock(*entry_);
    entry_->port = port;
    entry_->value = 0;
    std::memcpy(entry_->description, description.c_str(), description.size() + 1);
    std::memcpy(entry_->reserved, stamp.c_str(), stamp.size() + 1);
}

std::uint16_t ServiceRegistryImpl::Port() {
    DataLock lock(*entry_);
    return entry_->port;
}

void ServiceRegistryImpl::SetRunning() {
    DataLock lock(*entry_);
    entry_->flags |= kRunningFlag;
}

void ServiceRegistryImpl::AnswerProbes() {
    SetThreadName("ServiceRegistry::owner");
    // Asleep on the ping word until a prober (or Release) posts to it.
    while (!stop_.load()) {
        SharedWords::SleepWhileEmpty(entry_->ping);
        // Every pending probe is answered: a discovery and a registration may probe at once.
        while (SharedWords::TryWait(entry_->ping)) SharedWords::Post(entry_->pong);
    }
}

void ServiceRegistryImpl::Release() {
    // Set before the post: otherwise the thread could take the ping, still read false and go back
    // to sleep, and the join would never return.
    stop_ = true;
    // Wakes the owner thread; the answer it may give is drained with the entry.
    SharedWords::Post(entry_->ping);
    if (ownerThread_.joinable()) ownerThread_.join();
    // Cleared while the owner lock is still held; after the unlock another process may own the
    // entry, and this would wipe its registration.
    Reset(*entry_);
    SharedWords::Unlock(entry_->ownerLock);
}

}  // namespace tcp_pnp::impl
