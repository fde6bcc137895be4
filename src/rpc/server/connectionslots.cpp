/*
 * Keeps raw pointers to sockets in two lists under one mutex: admit puts a socket among the
 * waiting, markStarted moves it to the started, and leave takes it out of either. The lists own
 * nothing, so a socket must leave before it is destroyed. Together they never hold more than
 * kMaxConnections entries.
 */
#include "rpc/server/connectionslots.h"

#include <algorithm>

#include <thrift/TOutput.h>

#include "rpc/server/clientsocket.h"

namespace api {

bool ConnectionSlots::admit(ClientSocket& socket) {
    std::lock_guard lock(mutex_);
    const auto sameProcess = std::count_if(waiting_.begin(), waiting_.end(), [&](ClientSocket* s) {
        return s->peer() == socket.peer();
    });
    // Checked before the total, so a process at its limit cannot push out another's connection:
    // with four waiting, its fifth is refused even while places are free. Started connections do
    // not count here.
    if (static_cast<std::size_t>(sameProcess) >= kWaitingPerProcess) {
        apache::thrift::GlobalOutput.printf(
            "ConnectionSlots::admit: process %d has %zu connections waiting to start; closed "
            "another",
            static_cast<int>(socket.peer().pid), kWaitingPerProcess);
        return false;
    }
    if (waiting_.size() + started_.size() >= kMaxConnections) {
        if (waiting_.empty()) {
            apache::thrift::GlobalOutput(
                "ConnectionSlots::admit: every place is held by a started client; closed one");
            return false;
        }
        ClientSocket* oldest = waiting_.front();
        waiting_.pop_front();
        apache::thrift::GlobalOutput.printf(
            "ConnectionSlots::admit: all places taken; closed the longest-waiting connection, of "
            "process %d",
            static_cast<int>(oldest->peer().pid));
        // Called under the lock, so the socket cannot get through leave and be destroyed
        // meanwhile. It is already off the list, which makes its own later leave a no-op.
        oldest->cutOff();
    }
    waiting_.push_back(&socket);
    return true;
}

void ConnectionSlots::markStarted(ClientSocket& socket) {
    std::lock_guard lock(mutex_);
    // A connection whose place went to a newer one has nothing to keep.
    if (std::find(waiting_.begin(), waiting_.end(), &socket) == waiting_.end()) return;
    waiting_.remove(&socket);
    // A repeated call for a started socket has returned above, so no socket is listed twice.
    started_.push_back(&socket);
}

void ConnectionSlots::leave(ClientSocket& socket) {
    std::lock_guard lock(mutex_);
    waiting_.remove(&socket);
    started_.remove(&socket);
}

}  // namespace api
