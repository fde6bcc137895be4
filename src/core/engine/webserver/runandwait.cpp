#include "engine/webserver/runandwait.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/ithreadswitcher.h"

namespace mdl::webserver {

namespace {

struct WaitState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
    std::exception_ptr error;

    void Finish(bool didRun, std::exception_ptr caught) {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        ran = didRun;
        error = std::move(caught);
        done.notify_all();
    }
};

// Travels with the posted job: a switcher that closes drops its jobs unrun, and the last copy's
// destructor then releases the waiter instead of leaving it blocked for ever.
struct DropGuard {
    std::shared_ptr<WaitState> state;
    ~DropGuard() { state->Finish(false, nullptr); }
};

}  // namespace

void RunAndWait(IThreadSwitcher& switcher, const std::function<void()>& work) {
    auto state = std::make_shared<WaitState>();
    {
        auto guard = std::make_shared<DropGuard>();
        guard->state = state;
        const bool posted = switcher.Post([guard, &work] {
            std::exception_ptr caught;
            try {
                work();
            } catch (...) {
                caught = std::current_exception();
            }
            guard->state->Finish(true, caught);
        });
        if (!posted) throw StoppingError();
    }
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished; });
    if (!state->ran) throw StoppingError();
    if (state->error) std::rethrow_exception(state->error);
}

}  // namespace mdl::webserver
