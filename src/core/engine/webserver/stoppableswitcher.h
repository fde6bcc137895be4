#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ithreadswitcher.h"
#include "platform/threadswitcher.h"

namespace mdl::webserver {

// A ThreadSwitcher whose Close also destroys the calls still queued, there and then, instead of
// when the owner's loop would have reached them: the owner can close it and then wait for
// threads that wait on those calls without deadlocking. Created and closed on the owner thread.
class StoppableSwitcher final : public IThreadSwitcher {
public:
    StoppableSwitcher();
    StoppableSwitcher(const StoppableSwitcher&) = delete;
    StoppableSwitcher& operator=(const StoppableSwitcher&) = delete;

    bool Post(std::function<void()> callback) override;
    void Close() override;
    bool IsClosed() const;

private:
    struct Queue {
        std::mutex mutex;
        bool closed = false;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::function<void()>> calls;
    };

    std::shared_ptr<Queue> queue_;
    ThreadSwitcher inner_;
};

}  // namespace mdl::webserver
