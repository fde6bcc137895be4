#pragma once

namespace tcp_pnp::impl {

struct RegistryEntry;

// Holds an entry's data lock for a scope. A holder that does not let go within 100 ms and whose
// process is gone (killed inside the lock) loses it; a live holder is waited for.
class DataLock {
public:
    explicit DataLock(RegistryEntry& entry);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    RegistryEntry& entry_;
};

}  // namespace tcp_pnp::impl
