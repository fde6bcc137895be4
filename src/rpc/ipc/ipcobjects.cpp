/*
 * Wraps Boost's named semaphores and shared memory in checks of owner and mode. Creating removes
 * the name first and then insists on a new object, so a leftover of an earlier run is not reused.
 * Opening checks memory through its descriptor and a semaphore through its file. Removing takes
 * away only the name: mappings and semaphores already open keep working.
 */
#include "rpc/ipc/ipcobjects.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/permissions.hpp>
#include <stdexcept>

namespace varno::priv {

namespace bip = boost::interprocess;

namespace {

constexpr int kPrivateMode = 0600;

// Where the C library keeps named semaphores.
std::string SemaphorePath(const std::string& name) { return "/dev/shm/sem." + name; }

bip::permissions Private() { return bip::permissions(kPrivateMode); }

void RequirePrivate(const struct stat& info, const std::string& name) {
    // The mask covers the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and
    // throws.
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        throw std::runtime_error(name + " belongs to another user or is open to others");
    }
}

}  // namespace

std::unique_ptr<bip::named_semaphore> IpcObjects::CreateSemaphore(const std::string& name) {
    RemoveSemaphore(name);
    return std::make_unique<bip::named_semaphore>(bip::create_only, name.c_str(), 0, Private());
}

std::unique_ptr<bip::named_semaphore> IpcObjects::OpenSemaphore(const std::string& name) {
    // sem_open offers no descriptor to check, so the file is checked first; the directory's
    // sticky bit keeps another user from swapping it afterwards.
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails the S_ISREG test instead of passing
    // for its target.
    if (lstat(SemaphorePath(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw std::runtime_error(name + " does not exist");
    }
    RequirePrivate(info, name);
    return std::make_unique<bip::named_semaphore>(bip::open_only, name.c_str());
}

void IpcObjects::RemoveSemaphore(const std::string& name) {
    bip::named_semaphore::remove(name.c_str());
}

bip::mapped_region IpcObjects::CreateMemory(const std::string& name, std::size_t size) {
    RemoveMemory(name);
    bip::shared_memory_object object(bip::create_only, name.c_str(), bip::read_write, Private());
    // A new object has length 0 and must grow before its mapping can be used.
    object.truncate(static_cast<bip::offset_t>(size));
    return bip::mapped_region(object, bip::read_write, 0, size);
}

bip::mapped_region IpcObjects::OpenMemory(const std::string& name, std::size_t size) {
    bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_write);
    struct stat info {};
    // Examines the opened object itself, so the name cannot come to mean another one between check
    // and mapping.
    if (fstat(object.get_mapping_handle().handle, &info) != 0) {
        throw std::runtime_error(name + " cannot be examined");
    }
    RequirePrivate(info, name);
    // Touching a page past the object's end would raise SIGBUS.
    if (static_cast<std::size_t>(info.st_size) < size) {
        throw std::runtime_error(name + " is too small");
    }
    return bip::mapped_region(object, bip::read_write, 0, size);
}

void IpcObjects::RemoveMemory(const std::string& name) {
    bip::shared_memory_object::remove(name.c_str());
}

}  // namespace varno::priv
