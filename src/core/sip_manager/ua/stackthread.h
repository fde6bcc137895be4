#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "sipstack/transport/threadif.h"

namespace sip {
class DumForcedShutdown;
class SelectInterruptor;
class SipStack;
class TcpBaseTransport;
}  // namespace sip

// The one thread that runs the SIP stack: its transports, DNS and timers, and the jobs other
// threads hand it (closing every connection, reloading the DNS servers, the steps of the
// forced shutdown). The dialog usage manager is not pumped here (the engine does that on the
// GUI thread) except while it is being torn down. Owned by the user agent, which builds it
// on the GUI thread with the stack, the usage manager and the interruptor, enables the
// transports, runs it, and deletes it first at the end. The thread shares the ownership of all
// it uses, so one the destructor gives up on and leaves running touches nothing freed.
class StackThread : public sip::ThreadIf {
public:
    // The transports, in the order they are added.
    enum Kind { TcpV4, TlsV4, TcpV6, TlsV6, KindCount };

    // The longest the socket wait lasts when nothing wakes it.
    static constexpr unsigned kMaxWaitMs = 10000;
    // How long the destructor waits for the thread to end.
    static constexpr std::chrono::milliseconds kJoinLimit{5000};

    StackThread(std::shared_ptr<sip::SipStack> stack, std::shared_ptr<sip::DumForcedShutdown> dum,
                std::shared_ptr<sip::SelectInterruptor> interruptor);
    // Forces the usage manager's shutdown on the stack thread and waits up to kJoinLimit for the
    // thread to end; a thread that has not ended by then is left running with what it owns.
    ~StackThread() override;

    // GUI thread, before run. Adds TCP on `basePort` and TLS on `basePort` + 1, over IPv4 and
    // IPv6, searching upwards in steps of 2 for a port the stack takes. Kinds already added are
    // skipped; failures are only logged.
    void EnableRequiredTransports(int basePort);
    std::uint16_t GetPort(Kind kind) const { return mPorts[kind]; }

    // Any thread; return at once, the work happens later on the stack thread.
    void CloseConnections();
    void InitDnsResolver();
    // TLS connections made for requests sent after this call check servers against the trust
    // as it reads then.
    void ReloadTrust();
    void PostJob(std::function<void()> job);

    // The wait for one pass: the stack's time until its next timer, capped.
    static unsigned WaitTime(unsigned timeTillNextProcessMs);

    // Any thread; the thread ends after its current pass.
    void shutdown() override;
    void thread() override;

private:
    // What the thread uses; the thread keeps its own reference.
    struct Core;

    void AddTransport(Kind kind, int firstPort);

    std::shared_ptr<Core> mCore;
    std::array<std::uint16_t, KindCount> mPorts{};
};
