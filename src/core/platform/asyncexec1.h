#pragma once

#include <functional>
#include <memory>

#include "platform/asyncexec.h"

namespace mdl {

// Runs a one-argument function with a stored argument on a timer of the creating thread, with
// AsyncExec's rules (an interval below 1 runs after 10 ms). Destroying it cancels a pending call.
// Create, fire and destroy it on one thread.
template <typename Arg>
class AsyncExec1 {
public:
    AsyncExec1(std::function<void(const Arg&)> function, Arg argument, int intervalMs,
               bool singleShot)
        : call_(std::make_shared<Call>(Call{std::move(function), std::move(argument)})),
          timer_(std::make_unique<AsyncExec>(
              [call = std::weak_ptr<Call>(call_)] {
                  if (auto c = call.lock()) c->function(c->argument);
              },
              intervalMs, singleShot)) {}
    virtual ~AsyncExec1() {
        call_.reset();
        timer_.reset();
    }
    AsyncExec1(const AsyncExec1&) = delete;
    AsyncExec1& operator=(const AsyncExec1&) = delete;

private:
    struct Call {
        std::function<void(const Arg&)> function;
        Arg argument;
    };
    std::shared_ptr<Call> call_;
    std::unique_ptr<AsyncExec> timer_;
};

}  // namespace mdl
