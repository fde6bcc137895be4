/*
 * Keeps the callbacks in a shared map and posts only a ticket number to the inner switcher, so
 * Close can destroy the callbacks while their tickets are still queued.
 */
#include "engine/webserver/stoppableswitcher.h"

#include <utility>

namespace mdl::webserver {

StoppableSwitcher::StoppableSwitcher() : queue_(std::make_shared<Queue>()) {}

bool StoppableSwitcher::Post(std::function<void()> callback) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->closed) return false;
        id = queue_->nextId++;
        queue_->calls.emplace(id, std::move(callback));
    }
    // Capturing the queue pointer rather than this keeps the map alive for a ticket that outlasts
    // the switcher.
    return inner_.Post([queue = queue_, id] {
        std::function<void()> call;
        {
            std::lock_guard lock(queue->mutex);
            if (const auto it = queue->calls.find(id); it != queue->calls.end()) {
                call = std::move(it->second);
                queue->calls.erase(it);
            }
        }
        // Runs without the lock, so the call may itself post. A ticket whose entry Close has taken
        // does nothing.
        if (call) call();
    });
}

void StoppableSwitcher::Close() {
    inner_.Close();
    std::map<std::uint64_t, std::function<void()>> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
        dropped.swap(queue_->calls);
    }
    // `dropped` goes out of scope here, outside the lock: the calls' captures learn they never ran.
}

bool StoppableSwitcher::IsClosed() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->closed;
}

}  // namespace mdl::webserver
