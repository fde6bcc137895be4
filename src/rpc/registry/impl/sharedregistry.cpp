/*
 * Opens or creates the shared-memory table of a service and maps it for the life of the object.
 * Open lets one process create the object, size it and write the entry versions; the others wait
 * for the size, check owner, mode and size, and then wait for the last entry's version. Both waits
 * poll every 5 ms for about a second at most.
 */
#include "rpc/registry/impl/sharedregistry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/sessionsuffix.h"

namespace tcp_pnp::impl {

namespace {

// How long an opener waits for the creating process to size and fill the table.
constexpr auto kCreatorPatience = std::chrono::seconds(1);

[[noreturn]] void Fail(const std::string& name, const std::string& why) {
    throw std::runtime_error("Service registry " + name + " " + why);
}

std::uint8_t& LastVersion(void* mapping) {
    return static_cast<RegistryEntry*>(mapping)[kRegistryEntries - 1].version;
}

}  // namespace

std::string SharedRegistry::ObjectName(const std::string& serviceName) {
    return "/" + serviceName + getSessionSuffix() + "_reg";
}

SharedRegistry::SharedRegistry(const std::string& serviceName) : name_(ObjectName(serviceName)) {
    const int fd = Open();
    void* mapping = mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapping == MAP_FAILED)
        Fail(name_, std::string("cannot be mapped: ") + std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + kCreatorPatience;
    // A new object reads as zeros, so a nonzero last version means the creator has finished. After
    // a second the table is used as it is, and ServiceRegistryImpl::Fill refuses an entry without
    // the right version.
    while (std::atomic_ref(LastVersion(mapping)).load() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    entries_ = static_cast<RegistryEntry*>(mapping);
}

// Only the mapping goes; the object and its entries stay for other processes.
SharedRegistry::~SharedRegistry() { munmap(entries_, kObjectSize); }

int SharedRegistry::Open() {
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The umask may have taken bits off the mode given to shm_open, and openers accept exactly
        // 0600.
        if (fchmod(fd, 0600) != 0 || ftruncate(fd, kObjectSize) != 0) {
            close(fd);
            Fail(name_, std::string("cannot be sized: ") + std::strerror(errno));
        }
        void* mapping = mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED) {
            close(fd);
            Fail(name_, std::string("cannot be mapped: ") + std::strerror(errno));
        }
        // The last entry's version goes last: openers wait for it.
        for (int i = 0; i < kRegistryEntries; ++i) {
            std::atomic_ref(static_cast<RegistryEntry*>(mapping)[i].version)
                .store(kRegistryVersion);
        }
        munmap(mapping, kObjectSize);
        return fd;
    }
    if (errno != EEXIST) Fail(name_, std::string("cannot be created: ") + std::strerror(errno));
    fd = shm_open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) Fail(name_, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    const auto deadline = std::chrono::steady_clock::now() + kCreatorPatience;
    // Size 0 is the moment between the creator's shm_open and its ftruncate; touching a mapping of
    // it would raise SIGBUS.
    while (fstat(fd, &info) == 0 && info.st_size == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string refusal;
    // Examined through the descriptor, so the answers concern the object that gets mapped. The
    // mask drops the file type: 0100600 becomes 0600. The size must be 50 entries of 1320 bytes,
    // 66000, so an object still empty after the wait is refused too.
    if (fstat(fd, &info) != 0) {
        refusal = "cannot be examined";
    } else if (info.st_uid != geteuid()) {
        refusal = "belongs to another user";
    } else if ((info.st_mode & 07777) != 0600) {
        refusal = "is open to other users";
    } else if (info.st_size != static_cast<off_t>(kObjectSize)) {
        refusal = "has the wrong size";
    }
    if (!refusal.empty()) {
        close(fd);
        Fail(name_, refusal);
    }
    return fd;
}

}  // namespace tcp_pnp::impl
