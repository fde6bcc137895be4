#pragma once

#include <cstdint>

namespace tcp_pnp::impl {

// One entry of the shared registry table, as every process maps it: plain little-endian words
// that processes change only through the atomic helpers of SharedWords. Lock words hold the
// holder's process id (0: free), so a lock left by a dead process can be recognised.
struct RegistryEntry {
    std::uint8_t version;
    std::uint8_t padding1[3];
    std::uint32_t ownerLock;
    std::uint32_t dataLock;
    std::uint32_t claimLock;
    std::uint32_t ping;
    std::uint32_t pong;
    std::uint16_t port;
    std::uint16_t padding2;
    std::uint32_t flags;
    std::uint64_t value;
    char description[256];
    // Holds the taker's registration stamp, so discovery tells a new registration of an entry
    // from the one it replaced even when both fall between two scans.
    char reserved[1024];
};

static_assert(sizeof(RegistryEntry) == 1320);

constexpr std::uint8_t kRegistryVersion = 1;
constexpr int kRegistryEntries = 50;
constexpr std::uint32_t kRunningFlag = 1;

}  // namespace tcp_pnp::impl
