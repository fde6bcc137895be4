#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace sip {

class SelectInterruptor;

// The stack's socket wait: the asio io_context on which every transport socket, DNS socket
// and stack timer of the stack thread runs, plus the interruptors registered with it. It
// never runs out of work, so a wait lasts until an event or its time limit. Owned by the
// SipStack; waitAndProcess and the registrations are for the stack thread.
class FdPollGrp {
public:
    using PollItemHandle = std::uint64_t;

    FdPollGrp();
    ~FdPollGrp();
    FdPollGrp(const FdPollGrp&) = delete;
    FdPollGrp& operator=(const FdPollGrp&) = delete;

    boost::asio::io_context& io();

    // Watches the interruptor's descriptor for reading; a wake-up ends the current wait.
    PollItemHandle addPollItem(SelectInterruptor& interruptor);
    void delPollItem(PollItemHandle handle);

    // The most handlers one waitAndProcess runs: a peer that keeps a socket from running dry
    // (each read completes at once and rearms) must not keep the stack thread from its timers,
    // its jobs and a request to stop.
    static constexpr std::size_t kMaxHandlersPerPass = 256;

    // Waits up to `wait` for the first event (0: none), then handles the events that are ready,
    // up to kMaxHandlersPerPass in all. Returns how many handlers ran.
    std::size_t waitAndProcess(std::chrono::milliseconds wait);

private:
    struct Impl;
    struct Watch;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace sip
