#pragma once

#include <memory>

#include "platform/threadswitcher.h"
#include "sipstack/transport/selectinterruptor.h"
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
// for a polling period. Owned by the engine's user agent; built, used and destroyed on the GUI
// thread.
//
// Use: build it, add transports on GetStack() and set the handlers on GetDum(), then Run().
class UserAgentStack {
public:
    explicit UserAgentStack(std::unique_ptr<sip::Security> security = nullptr,
                            sip::SipStackOptions options = {});
    // Ends the stack thread first (it forces the usage manager's shutdown on its way out), then
    // takes the usage manager off the transport seam.
    ~UserAgentStack();
    UserAgentStack(const UserAgentStack&) = delete;
    UserAgentStack& operator=(const UserAgentStack&) = delete;

    sip::SipStack& GetStack() { return *stack_; }
    sip::DialogUsageManager& GetDum() { return *dum_; }
    // Null until Run.
    StackThread* GetStackThread() { return thread_.get(); }

    // Starts the stack thread. Once only.
    void Run();

private:
    ThreadSwitcher switcher_;
    std::unique_ptr<sip::SipStack> stack_;
    std::shared_ptr<sip::StackTransportLayer> layer_;
    std::unique_ptr<sip::PostingTransactionLayer> posting_;
    std::unique_ptr<sip::DialogUsageManager> dum_;
    sip::SelectInterruptor interruptor_;
    std::unique_ptr<StackThread> thread_;
};

}  // namespace mdl
