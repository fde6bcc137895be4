#include "rpc/ipc/ipcservertransport.h"

#include <thrift/transport/TTransportException.h>

#include <atomic>
#include <chrono>

#include "rpc/ipc/ipcobjects.h"
#include "rpc/ipc/ipctransport.h"
#include "rpc/ipc/sharedword.h"

namespace varno::priv {

using apache::thrift::transport::TTransportException;

namespace {

constexpr auto kAcknowledgePatience = std::chrono::seconds(10);

// Numbers connections across every server transport of the process; the first is 1.
std::atomic<std::uint32_t> g_connections{0};

}  // namespace

IpcServerTransport::IpcServerTransport(const std::string& channel, std::uint32_t serviceId)
    : channel_(channel), serviceId_(serviceId), names_(channel, serviceId) {}

IpcServerTransport::~IpcServerTransport() {
    close();
    listen_.reset();
    accept_.reset();
}

void IpcServerTransport::listen() {
    std::lock_guard lock(mutex_);
    if (published_) return;
    accept_ = IpcObjects::CreateSemaphore(names_.Accept());
    listen_ = IpcObjects::CreateSemaphore(names_.Listen());
    published_ = true;
}

void IpcServerTransport::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    // Wakes an accept asleep on the semaphore. A client that signals meanwhile is not served: the
    // server is stopping, and its open times out.
    if (listen_) listen_->post();
}

void IpcServerTransport::interruptChildren() {
    std::lock_guard lock(mutex_);
    for (IpcTransport* child : children_) child->interrupt();
    children_.clear();
}

void IpcServerTransport::close() {
    std::lock_guard lock(mutex_);
    withdraw();
}

void IpcServerTransport::withdraw() {
    if (!published_) return;
    IpcObjects::RemoveSemaphore(names_.Accept());
    IpcObjects::RemoveSemaphore(names_.Listen());
    published_ = false;
}

void IpcServerTransport::addChild(IpcTransport* child) { children_.insert(child); }

void IpcServerTransport::removeChild(IpcTransport* child) {
    std::lock_guard lock(mutex_);
    children_.erase(child);
}

void IpcServerTransport::dropChild(IpcTransport* child) {
    std::lock_guard lock(mutex_);
    children_.erase(child);
    if (accept_) accept_->try_wait();
}

std::shared_ptr<apache::thrift::transport::TTransport> IpcServerTransport::acceptImpl() {
    std::unique_lock lock(mutex_);
    if (!listen_)
        throw TTransportException(TTransportException::NOT_OPEN, "IPC server not listening");
    waitForClient(lock);
    const std::uint32_t connection = g_connections.fetch_add(1) + 1;
    auto transport = std::make_shared<IpcTransport>(channel_, serviceId_, connection, this);
    try {
        transport->open();
        handshake(connection);
    } catch (...) {
        transport->detachFromServer();
        children_.erase(transport.get());
        // Nobody came for it: its name would stay behind for good (the transport's buffers go
        // with the transport).
        IpcObjects::RemoveMemory(names_.Handshake());
        throw;
    }
    return transport;
}

void IpcServerTransport::waitForClient(std::unique_lock<std::mutex>& lock) {
    if (interrupted_) throw TTransportException(TTransportException::INTERRUPTED);
    // Asleep until a client or interrupt posts; without the mutex, which interrupt takes.
    auto& listen = *listen_;
    lock.unlock();
    listen.wait();
    lock.lock();
    if (interrupted_) throw TTransportException(TTransportException::INTERRUPTED);
}

void IpcServerTransport::handshake(std::uint32_t connection) {
    auto region = IpcObjects::CreateMemory(names_.Handshake(), IpcNames::kHandshakeSize);
    auto* words = static_cast<SharedWord::Word*>(region.get_address());
    words[0].store(connection);
    words[1].store(0);
    accept_->post();
    if (!SharedWord::Wait(words[1], kAcknowledgePatience)) {
        throw TTransportException(TTransportException::TIMED_OUT);
    }
    IpcObjects::RemoveMemory(names_.Handshake());
}

}  // namespace varno::priv
