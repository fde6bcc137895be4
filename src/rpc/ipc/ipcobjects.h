#pragma once

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/interprocess/sync/named_semaphore.hpp>
#include <cstddef>
#include <memory>
#include <string>

namespace varno::priv {

// Creates and opens the named objects of a channel so that they stay private to the user: every
// object is created 0600, and an existing one is opened only when this user owns it and nobody
// else may use it (another local user could otherwise plant an object that reads a client's
// calls). Failures throw boost::interprocess::interprocess_exception or std::runtime_error.
class IpcObjects {
public:
    // Replaces any object of that name.
    static std::unique_ptr<boost::interprocess::named_semaphore> CreateSemaphore(
        const std::string& name);
    static std::unique_ptr<boost::interprocess::named_semaphore> OpenSemaphore(
        const std::string& name);
    static void RemoveSemaphore(const std::string& name);

    // A new object of `size` zero bytes, mapped read-write; replaces any object of that name.
    static boost::interprocess::mapped_region CreateMemory(const std::string& name,
                                                           std::size_t size);
    // Maps the existing object; throws when it is smaller than `size`.
    static boost::interprocess::mapped_region OpenMemory(const std::string& name, std::size_t size);
    static void RemoveMemory(const std::string& name);
};

}  // namespace varno::priv
