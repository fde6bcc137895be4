/*
 * Shares a fixed number of places among connections. admit appends a newcomer to waiting_,
 * markStarted moves it to started_, and leave takes it out of whichever list holds it; one mutex
 * guards both. The lists hold plain pointers, so a connection must leave before it is destroyed.
 */
#include "platform/connectionslots.h"

#include <algorithm>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/iconnectionplace.h"

namespace mdl::network {

namespace {

orlisk::LogChannel channel(L"network");

}  // namespace

bool ConnectionSlots::admit(IConnectionPlace& connection) {
    std::lock_guard lock(mutex_);
    // Started connections do not count here. With eight waiting, a ninth from the same process is
    // refused even while places are free.
    const auto sameProcess =
        std::count_if(waiting_.begin(), waiting_.end(),
                      [&](IConnectionPlace* s) { return s->peer() == connection.peer(); });
    if (static_cast<std::size_t>(sameProcess) >= kWaitingPerProcess) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"ConnectionSlots::admit process " << connection.peer().pid << L" has "
            << kWaitingPerProcess << L" connections waiting to start; closed another";
        return false;
    }
    // Of ten places, seven started and three waiting means the front of waiting_ gives way; ten
    // started means the newcomer is refused.
    if (waiting_.size() + started_.size() >= places_) {
        if (waiting_.empty()) {
            ORLISK_LOG(channel, orlisk::sev::warning)
                << L"ConnectionSlots::admit every place is held by a started client; closed one";
            return false;
        }
        IConnectionPlace* oldest = waiting_.front();
        waiting_.pop_front();
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"ConnectionSlots::admit all places taken; closed the longest-waiting connection, "
               L"of process "
            << oldest->peer().pid;
        // Runs with mutex_ held, so cutOff must not call back into this object on the same thread.
        oldest->cutOff();
    }
    waiting_.push_back(&connection);
    return true;
}

void ConnectionSlots::markStarted(IConnectionPlace& connection) {
    std::lock_guard lock(mutex_);
    // A connection whose place went to a newer one has nothing to keep.
    if (std::find(waiting_.begin(), waiting_.end(), &connection) == waiting_.end()) return;
    waiting_.remove(&connection);
    started_.push_back(&connection);
}

void ConnectionSlots::leave(IConnectionPlace& connection) {
    std::lock_guard lock(mutex_);
    // Removing an absent pointer does nothing, so a refused or already cut-off connection may
    // leave too.
    waiting_.remove(&connection);
    started_.remove(&connection);
}

}  // namespace mdl::network
