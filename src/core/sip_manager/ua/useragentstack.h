#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/threadswitcher.h"
#include "sipstack/transport/sipstack.h"

namespace sip {
class DialogUsageManager;
class PostingTransactionLayer;
class Security;
class StackTransportLayer;
}  // namespace sip

class StackThread;

namespace mdl {

// The SIP user agent's machinery as one piece: the stack with its transports, the transaction
// layer behind its transport seam, the dialog usage manager and the stack thread that runs
// them. The usage manager is processed on the loop of the thread that built this object (the
// GUI thread), woken as soon as the stack thread queues work for it, so signalling never waits
// for a polling period. A burst (a long list's NOTIFYs) is handled a slice at a time, each
// slice at most kSliceMessages messages or about kSliceTime, the next on the loop's idle turn:
// what one slice changed is painted before the next starts, and input is served between. What the
// usage manager answers on the stack thread itself (an early 180, a 503 for a full queue) goes
// straight to the transaction layer there and is written before the GUI thread is woken. Owned by
// the engine's user agent; built, used and destroyed on the GUI thread. The stack thread shares the
// machinery: should it not end in time at destruction, what it still uses stays until it does.
//
// Use: build it, add transports on GetStack() and set the handlers on GetDum(), then Run().
class UserAgentStack {
public:
    static constexpr std::size_t kSliceMessages = 32;
    static constexpr std::chrono::milliseconds kSliceTime{4};

    explicit UserAgentStack(std::unique_ptr<sip::Security> security = nullptr,
                            sip::SipStackOptions options = {});
    // Stops waking the GUI loop, ends the stack thread (it forces the usage manager's shutdown
    // on its way out), then lets go of the machinery.
    ~UserAgentStack();
    UserAgentStack(const UserAgentStack&) = delete;
    UserAgentStack& operator=(const UserAgentStack&) = delete;

    sip::SipStack& GetStack();
    sip::DialogUsageManager& GetDum();
    // Null until Run.
    StackThread* GetStackThread() { return thread_.get(); }

    // GUI thread: has the usage manager's queue handled from the loop's idle turn, unless a
    // slice is already waiting there. For a caller pumping besides the wake-ups: it never comes
    // between a slice and its paint, and a burst it finds is still handled by one chain of
    // slices.
    void PumpWhenIdle();

    // Starts the stack thread. Once only. With `transportBasePort` above 0, the stack thread
    // first opens TCP on that port and TLS on the next, over IPv4 and IPv6 (transports added
    // on GetStack() beforehand are kept).
    void Run(int transportBasePort = 0);

private:
    struct Machinery;

    // GUI thread: handles one slice of the usage manager's queue, and posts the next when
    // messages may remain.
    void Pump();

    ThreadSwitcher switcher_;
    std::shared_ptr<Machinery> machinery_;
    std::unique_ptr<StackThread> thread_;
    // Whether the next slice is posted to the idle turn.
    bool slicePosted_ = false;
};

}  // namespace mdl
