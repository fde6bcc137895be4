/*
 * Maps the Thrift transport calls onto an IpcConnection. On the client, open first gets a
 * connection number by handshake and then maps the buffers of that number; on the server the
 * number is given and open creates them. Reads, writes and flushes then wait inside the buffers
 * with mutex_ held, so interrupt works through the atomic flag and wakeMutex_ alone. Where both
 * locks are needed, mutex_ is taken first.
 */
#include "rpc/ipc/ipctransport.h"

#include <thrift/transport/TTransportException.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "rpc/ipc/ipcconnection.h"
#include "rpc/ipc/ipcobjects.h"
#include "rpc/ipc/ipcservertransport.h"

namespace varno::priv {

using apache::thrift::transport::TTransportException;

namespace {

constexpr int kAcceptPatienceSeconds = 30;

}  // namespace

// server_ stays null, which is how the other methods tell the client side. The number is stored
// during open, so the pointer must still be valid then.
IpcTransport::IpcTransport(const std::string& channel, std::uint32_t serviceId,
                           std::uint32_t* connectionNumber)
    : names_(channel, serviceId), numberOut_(connectionNumber) {}

IpcTransport::IpcTransport(const std::string& channel, std::uint32_t serviceId,
                           std::uint32_t connection, IpcServerTransport* server)
    : server_(server), names_(channel, serviceId), number_(connection) {}

IpcTransport::~IpcTransport() {
    // First, because the server may be interrupting its children: removeChild waits for that, and
    // afterwards the server no longer holds this pointer.
    leaveServer();
    replaceConnection(nullptr);
}

void IpcTransport::interrupt() {
    // Set before the wake, so that a woken wait finds it. Nothing here clears it again.
    interrupted_.exchange(true);
    std::lock_guard lock(wakeMutex_);
    if (connection_) connection_->WakeWaiters();
}

void IpcTransport::replaceConnection(std::unique_ptr<IpcConnection> connection) {
    {
        std::lock_guard lock(wakeMutex_);
        connection_.swap(connection);
    }
    // After the swap this is the old connection. With none, createdName_ stays: connect has just
    // set it for the new connection.
    if (!connection) return;
    // Joins the heartbeat thread, hence outside wakeMutex_, so that interrupt does not wait for
    // it.
    connection.reset();
    if (!createdName_.empty()) IpcObjects::RemoveMemory(createdName_);
    createdName_.clear();
}

bool IpcTransport::isOpen() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->IsOpen();
}

bool IpcTransport::peek() {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->IsOpen() && connection_->Reading().HasData();
}

void IpcTransport::open() {
    std::lock_guard lock(mutex_);
    try {
        if (!server_) handshake();
        connect();
    } catch (const TTransportException&) {
        throw;
    } catch (const std::exception& error) {
        throw TTransportException(TTransportException::NOT_OPEN, error.what());
    }
}

void IpcTransport::handshake() {
    auto accept = IpcObjects::OpenSemaphore(names_.Accept());
    auto listen = IpcObjects::OpenSemaphore(names_.Listen());
    listen->post();
    const auto deadline = boost::posix_time::microsec_clock::universal_time() +
                          boost::posix_time::seconds(kAcceptPatienceSeconds);
    // The server posts this after creating the buffers and filling the handshake object, so both
    // can be opened from here on.
    if (!accept->timed_wait(deadline)) throw TTransportException(TTransportException::TIMED_OUT);
    auto region = IpcObjects::OpenMemory(names_.Handshake(), IpcNames::kHandshakeSize);
    auto* words = static_cast<SharedWord::Word*>(region.get_address());
    number_ = words[0].load();
    SharedWord::Post(words[1]);
    if (numberOut_) *numberOut_ = number_;
}

void IpcTransport::connect() {
    const std::string name = names_.Buffers(number_);
    boost::interprocess::mapped_region region;
    // The old connection must go before createdName_ changes; otherwise the last swap would remove
    // the new object's name.
    replaceConnection(nullptr);
    if (server_) {
        region = IpcObjects::CreateMemory(name, IpcConnection::kSize);
        createdName_ = name;
        IpcConnection::Initialise(region);
    } else {
        region = IpcObjects::OpenMemory(name, IpcConnection::kSize);
        // Mapped is enough: the name would otherwise outlive the connection.
        IpcObjects::RemoveMemory(name);
    }
    replaceConnection(
        std::make_unique<IpcConnection>(server_ != nullptr, std::move(region), interrupted_));
    if (server_) server_->addChild(this);
}

void IpcTransport::close() {
    std::lock_guard lock(mutex_);
    if (!connection_ || !connection_->IsOpen()) return;
    // Closes both directions; the connection's destructor would close only the one this side
    // writes.
    connection_->MarkClosed();
    replaceConnection(nullptr);
    leaveServer();
}

template <class Operation>
auto IpcTransport::reporting(Operation operation) {
    try {
        return operation();
    } catch (const TTransportException& error) {
        if (server_) {
            const auto type = error.getType();
            // These two go through dropChild, which also takes back a pending accept signal; other
            // failures only end the registration.
            if (type == TTransportException::TIMED_OUT ||
                type == TTransportException::INTERRUPTED) {
                server_->dropChild(this);
            } else {
                server_->removeChild(this);
            }
        }
        throw;
    }
}

std::uint32_t IpcTransport::read_virt(std::uint8_t* buffer, std::uint32_t length) {
    std::lock_guard lock(mutex_);
    if (!connection_) throw TTransportException(TTransportException::NOT_OPEN, kNotOpenRead);
    return reporting([&] { return connection_->Reading().Read(buffer, length, interrupted_); });
}

void IpcTransport::write_virt(const std::uint8_t* buffer, std::uint32_t length) {
    std::lock_guard lock(mutex_);
    if (!connection_) throw TTransportException(TTransportException::NOT_OPEN, kNotOpenWrite);
    reporting([&] { connection_->Writing().Write(buffer, length, interrupted_); });
}

void IpcTransport::flush() {
    std::lock_guard lock(mutex_);
    if (!connection_ || !connection_->IsOpen()) return;
    reporting([&] { connection_->Writing().Drain(interrupted_); });
}

// Lets acceptImpl destroy a failed transport while it holds the server's mutex, which leaveServer
// would otherwise lock again.
void IpcTransport::detachFromServer() { server_ = nullptr; }

void IpcTransport::leaveServer() {
    if (server_) server_->removeChild(this);
}

}  // namespace varno::priv
