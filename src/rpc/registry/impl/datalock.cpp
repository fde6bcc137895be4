/*
 * Takes an entry's data lock in timed rounds, checking the holder's process only after a failed
 * one.
 */
#include "rpc/registry/impl/datalock.h"

#include "rpc/registry/impl/registryentry.h"
#include "rpc/registry/impl/sharedwords.h"

namespace tcp_pnp::impl {

namespace {

constexpr std::chrono::milliseconds kDataLockPatience{100};

}  // namespace

DataLock::DataLock(RegistryEntry& entry) : entry_(entry) {
    while (!SharedWords::LockUntil(entry_.dataLock,
                                   std::chrono::steady_clock::now() + kDataLockPatience)) {
        // Freeing does not take the lock: the next round competes for it with other waiters.
        SharedWords::FreeIfHolderGone(entry_.dataLock);
    }
}

DataLock::~DataLock() { SharedWords::Unlock(entry_.dataLock); }

}  // namespace tcp_pnp::impl
