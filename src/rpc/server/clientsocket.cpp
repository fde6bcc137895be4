/*
 * Gives a client a fixed time to start: until markStarted, each read may wait only for what is
 * left of it, afterwards without limit. Closing or destroying the socket gives up its place in
 * slots_.
 */
#include "rpc/server/clientsocket.h"

#include <sys/socket.h>

#include <algorithm>

#include <thrift/transport/TTransportException.h>

#include "platform/connectionslots.h"

namespace api {

using apache::thrift::transport::TTransportException;

ClientSocket::ClientSocket(THRIFT_SOCKET socket, std::shared_ptr<THRIFT_SOCKET> interruptListener,
                           std::shared_ptr<mdl::network::ConnectionSlots> slots,
                           std::chrono::milliseconds startTimeout)
    : TSocket(socket, std::move(interruptListener)),
      slots_(std::move(slots)),
      peer_(mdl::network::PeerProcess::Of(socket)),
      startDeadline_(std::chrono::steady_clock::now() + startTimeout) {}

// Needed besides close, because the base destructor can no longer reach this class's override.
ClientSocket::~ClientSocket() { slots_->leave(*this); }

uint32_t ClientSocket::read(uint8_t* buf, uint32_t len) {
    if (!started_) {
        // With 5000 ms allowed and 3200 gone, this receive may wait 1800. Zero must not reach
        // setRecvTimeout, where it means no limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            startDeadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw TTransportException(TTransportException::TIMED_OUT, "did not start in time");
        // Each receive would otherwise wait the whole time afresh for every byte.
        setRecvTimeout(static_cast<int>(left.count()));
    }
    return TSocket::read(buf, len);
}

void ClientSocket::close() {
    slots_->leave(*this);
    TSocket::close();
}

void ClientSocket::markStarted() {
    started_ = true;
    setRecvTimeout(0);
    slots_->markStarted(*this);
}

bool ClientSocket::mayContinue() const {
    return started_ || std::chrono::steady_clock::now() < startDeadline_;
}

// Shutdown wakes a blocked read but leaves the descriptor open until close.
void ClientSocket::cutOff() { ::shutdown(socket_, SHUT_RDWR); }

}  // namespace api
