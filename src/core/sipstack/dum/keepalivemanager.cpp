#include "sipstack/dum/keepalivemanager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "orliskutils/randomnumber.h"

namespace sip {

KeepAliveManager::KeepAliveManager(orlisk::IEventLoop& loop, Sender send)
    : mLoop(loop), mSend(std::move(send)) {}

KeepAliveManager::~KeepAliveManager() {
    for (Entry& entry : mEntries) {
        mLoop.StopTimer(entry.timer);
    }
}

void KeepAliveManager::add(FlowKey flow, unsigned intervalSeconds, bool supportsOutbound) {
    if (flow == 0 || intervalSeconds == 0) {
        return;
    }
    if (Entry* entry = find(flow)) {
        ++entry->association.refCount;
        return;
    }
    mEntries.push_back(Entry{{flow, intervalSeconds, supportsOutbound, 1}, 0});
    schedule(mEntries.back());
}

void KeepAliveManager::remove(FlowKey flow) {
    Entry* entry = find(flow);
    if (entry == nullptr || --entry->association.refCount > 0) {
        return;
    }
    mLoop.StopTimer(entry->timer);
    mEntries.erase(mEntries.begin() + (entry - mEntries.data()));
}

std::vector<KeepAliveManager::Association> KeepAliveManager::associations() const {
    std::vector<Association> result;
    for (const Entry& entry : mEntries) {
        result.push_back(entry.association);
    }
    return result;
}

void KeepAliveManager::sendNow(const Association& association) {
    mSend(association.flow, association.supportsOutbound);
}

void KeepAliveManager::schedule(Entry& entry) {
    // RFC 5626 4.4.1: a random time between 80 and 100 percent of the interval, so that
    // clients that registered together do not ping together.
    const auto intervalMs = static_cast<int>(entry.association.intervalSeconds * 1000);
    const int delayMs = intervalMs - orlisk::GetRandomNumber(intervalMs / 5);
    const FlowKey flow = entry.association.flow;
    entry.timer = mLoop.StartTimer(std::chrono::milliseconds(delayMs), false, [this, flow] {
        Entry* due = find(flow);
        if (due == nullptr) {
            return;
        }
        sendNow(due->association);
        schedule(*due);
    });
}

KeepAliveManager::Entry* KeepAliveManager::find(FlowKey flow) {
    auto it = std::find_if(mEntries.begin(), mEntries.end(),
                           [flow](const Entry& e) { return e.association.flow == flow; });
    return it == mEntries.end() ? nullptr : &*it;
}

}  // namespace sip
