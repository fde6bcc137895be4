#include "sipstack/transport/tcpbasetransport.h"

#include <atomic>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/baseexception.h"
#include "sipstack/transport/connection.h"

namespace asio = boost::asio;

namespace sip {
namespace {

orlisk::LogChannel g_tcpBaseTransportChannel(L"resiprocate");

// Flow keys are unique in the process, across transports and stacks.
FlowKey NextFlowKey() {
    static std::atomic<FlowKey> next{1};
    return next.fetch_add(1);
}

// Whether the host can make sockets of this family at all (IPv6 may be switched off).
void CheckFamily(asio::io_context& io, IpVersion version) {
    asio::ip::tcp::socket probe(io);
    boost::system::error_code ec;
    probe.open(version == IpVersion::V4 ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
    if (ec) {
        throw BaseException(std::string("IP version not available: ") + ec.message());
    }
}

}  // namespace

TcpBaseTransport::TcpBaseTransport(asio::io_context& io, TransportType type, IpVersion version,
                                   std::uint16_t port, Security* security,
                                   const MessageLimits& limits, Events events)
    : mIo(io),
      mType(type),
      mVersion(version),
      mPort(port),
      mSecurity(security),
      mLimits(limits),
      mEvents(std::move(events)) {
    if (type == TransportType::TLS && security == nullptr) {
        throw BaseException("TLS transport without a security object");
    }
    CheckFamily(io, version);
}

TcpBaseTransport::~TcpBaseTransport() = default;

void TcpBaseTransport::send(const Tuple& destination, MessageEncoder encode, SendCallback done) {
    std::shared_ptr<Connection> connection = destination.flowKey != 0
                                                 ? mConnections.findByFlow(destination.flowKey)
                                                 : mConnections.findByDestination(destination);
    if (!connection && destination.flowKey != 0) {
        asio::post(mIo, [destination, done = std::move(done)] {
            if (done) {
                done(destination, "flow " + std::to_string(destination.flowKey) + " is gone");
            }
        });
        return;
    }
    if (!connection) {
        connection = open(destination);
    }
    connection->send(std::move(encode), std::move(done));
}

std::shared_ptr<Connection> TcpBaseTransport::open(const Tuple& destination) {
    Tuple flow = destination;
    flow.flowKey = NextFlowKey();
    Connection::Events events;
    events.message = [this](Connection& c, std::unique_ptr<SipMessage> message) {
        mEvents.received(std::move(message), c.flow());
    };
    events.pong = [this](Connection& c) { mEvents.pong(c.flow()); };
    events.closed = [this](Connection& c, const std::string& reason, bool established) {
        ORLISK_LOG(g_tcpBaseTransportChannel, orlisk::sev::info)
            << "Connection " << c.flow().toString() << " closed: " << reason;
        const Tuple closed = c.flow();
        mConnections.remove(closed.flowKey);
        if (established) {
            mEvents.terminated(closed, reason);
        }
    };
    auto connection =
        std::make_shared<Connection>(mIo, flow, mSecurity, mLimits, std::move(events));
    mConnections.add(connection);
    ORLISK_LOG(g_tcpBaseTransportChannel, orlisk::sev::info) << "Connecting " << flow.toString();
    connection->connect();
    return connection;
}

void TcpBaseTransport::ping(FlowKey flow, bool expectPong) {
    if (auto connection = mConnections.findByFlow(flow)) {
        connection->ping(expectPong);
    }
}

bool TcpBaseTransport::terminateFlow(FlowKey flow) {
    auto connection = mConnections.findByFlow(flow);
    if (!connection) {
        return false;
    }
    connection->close("terminated by the user");
    return true;
}

}  // namespace sip
