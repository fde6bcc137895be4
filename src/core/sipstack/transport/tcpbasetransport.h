#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sipstack/dns/tuple.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/connectionmanager.h"

namespace boost::asio {
class io_context;
}

namespace sip {

class Security;

// One stream transport of the stack: TCP, or TLS when given the security object, over IPv4
// or IPv6. Outbound only: it opens no listening socket, so its port is only its number; it
// connects to servers on demand and keeps the connections (flows) in its connection manager,
// reusing an open one for the same destination. Owned by the SipStack; stack thread only.
class TcpBaseTransport {
public:
    using SendCallback = std::function<void(const Tuple& flow, const std::string& error)>;
    struct Events {
        std::function<void(std::unique_ptr<SipMessage>, const Tuple& source)> received;
        std::function<void(const Tuple& flow)> pong;
        std::function<void(const Tuple& flow, const std::string& reason)> terminated;
    };

    // Throws BaseException when the IP version is not available on this host or TLS is asked
    // for without a security object.
    TcpBaseTransport(boost::asio::io_context& io, TransportType type, IpVersion version,
                     std::uint16_t port, Security* security, const MessageLimits& limits,
                     Events events);
    ~TcpBaseTransport();
    TcpBaseTransport(const TcpBaseTransport&) = delete;
    TcpBaseTransport& operator=(const TcpBaseTransport&) = delete;

    TransportType transport() const { return mType; }
    IpVersion ipVersion() const { return mVersion; }
    std::uint16_t port() const { return mPort; }

    // Sends on the destination's flow when it names one (failing when that flow is gone), else
    // on an open connection to the destination, else on a new one. `done` gets the flow used;
    // it never runs inside this call. `encode` makes the bytes once the connection is open
    // (MessageEncoder).
    void send(const Tuple& destination, MessageEncoder encode, SendCallback done);
    // A CRLF CRLF ping on the flow (RFC 5626 4.4.1); nothing when the flow is gone.
    void ping(FlowKey flow, bool expectPong);
    // Closes the flow; false when it was not this transport's.
    bool terminateFlow(FlowKey flow);

    ConnectionManager& getConnectionManager() { return mConnections; }

private:
    std::shared_ptr<Connection> open(const Tuple& destination);

    boost::asio::io_context& mIo;
    TransportType mType;
    IpVersion mVersion;
    std::uint16_t mPort;
    Security* mSecurity;
    MessageLimits mLimits;
    Events mEvents;
    ConnectionManager mConnections;
};

}  // namespace sip
