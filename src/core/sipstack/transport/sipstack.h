#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sipstack/dns/dnsstub.h"
#include "sipstack/dns/tuple.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

class FdPollGrp;
class Postable;
class Security;
class StackLoop;
class TcpBaseTransport;
class Uri;

struct SipStackOptions {
    DnsStub::Config dns{};
    MessageLimits limits{};
};

// The SIP stack's transport layer and its loop: the stream transports (TCP and TLS, IPv4 and
// IPv6, outbound only), RFC 3263 DNS, the socket wait and the stack's timers. It delivers what
// it receives to its user's Postable (received messages and keep-alive pongs) and tells those
// registered for it when a flow ends.
// Built and configured on the GUI thread (transports, registrations) before the stack thread
// starts; from then on the stack thread runs it (getPollGrp().waitAndProcess, processTimers)
// and other threads only call the members marked "any thread", which hand their work over to
// the stack thread.
class SipStack {
public:
    using Options = SipStackOptions;
    using SendCallback = std::function<void(const Tuple& flow, const std::string& error)>;
    // addTransport flag: open no listening socket (the only kind of transport we have).
    static constexpr unsigned kNoBind = 1;

    // `security` is needed for TLS transports; the stack owns it.
    explicit SipStack(std::unique_ptr<Security> security = nullptr, Options options = {});
    ~SipStack();
    SipStack(const SipStack&) = delete;
    SipStack& operator=(const SipStack&) = delete;

    // Before the stack thread runs. Throws BaseException when the transport cannot be made (a
    // kind already there, port 0, IP version unavailable, TLS without security, no kNoBind).
    TcpBaseTransport* addTransport(TransportType type, int port, IpVersion version,
                                   unsigned flags = kNoBind);

    // Where received SIP messages and keep-alive pongs go.
    void setMessageSink(Postable* sink);
    void registerForConnectionTermination(Postable* listener);
    void unregisterForConnectionTermination(Postable* listener);

    // Any thread. Sends on the destination's flow, or on a connection to its address; `done`
    // runs on the stack thread with the flow used, or the error, never inside this call. A
    // request's top Via gets the connection's transport and local address as sent-by when it
    // has no sent-by yet, and every Contact without a host gets that address (the layers above
    // cannot know it), in what is written: `message` itself is not changed, and the caller must
    // not change it either once it is given, since it may be encoded later. Called on the stack
    // thread, the message goes to its connection at once (an idle open connection starts writing
    // it before this returns); from other threads it is handed over to the stack thread.
    void send(std::shared_ptr<const SipMessage> message, const Tuple& destination,
              SendCallback done = {});
    // Any thread. Resolves `target` (RFC 3263) and sends to the first target that takes the
    // message, trying the next one when connecting or writing fails (RFC 3263 4.3); after a
    // TLS target failed, only TLS targets are tried.
    void sendTo(std::shared_ptr<const SipMessage> message, const Uri& target,
                SendCallback done = {});
    // Any thread. A CRLF CRLF ping on the flow; with `expectPong`, the flow is terminated when no
    // pong follows within 10 s (RFC 5626 4.4.1).
    void sendKeepAlive(const Tuple& flow, bool expectPong);
    // Any thread. Closes the flow; those registered are told.
    void terminateFlow(const Tuple& flow);

    // Stack thread.
    FdPollGrp& getPollGrp() { return *mPollGrp; }
    StackLoop& getLoop() { return *mLoop; }
    DnsStub& getDnsStub() { return *mDns; }
    // The stack's transports in the order added.
    const std::vector<std::unique_ptr<TcpBaseTransport>>& getTransports() const {
        return mTransports;
    }
    // Milliseconds until the next stack timer is due (UINT_MAX without timers).
    unsigned getTimeTillNextProcessMS() const;
    void processTimers();
    // Connections made from now on check servers against the CA folders as they read now;
    // nothing without TLS security.
    void reloadTrust();
    // Closes every connection and refuses further sends.
    void shutdown();

private:
    TcpBaseTransport* findTransport(const Tuple& destination) const;
    void sendNow(const MessageEncoder& encode, const Tuple& destination, SendCallback done);
    void sendToNext(MessageEncoder encode, std::shared_ptr<class DnsResult> targets,
                    std::string lastError, SendCallback done);
    void postToStack(std::function<void()> work);
    void deliver(std::unique_ptr<class Message> message);
    void notifyTerminated(const Tuple& flow, const std::string& reason);

    std::unique_ptr<Security> mSecurity;
    Options mOptions;
    std::unique_ptr<FdPollGrp> mPollGrp;
    std::unique_ptr<StackLoop> mLoop;
    std::unique_ptr<DnsStub> mDns;
    std::vector<std::unique_ptr<TcpBaseTransport>> mTransports;
    std::atomic<bool> mShutdown{false};
    mutable std::mutex mListenersMutex;
    Postable* mSink = nullptr;
    std::vector<Postable*> mTerminationListeners;
};

}  // namespace sip
