#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ieventloop.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

// Keeps the flows that registrations run over alive (RFC 5626 4.4.1, RFC 5923): a CRLF CRLF ping
// on each tracked flow every 80 to 100 percent of its interval, so that NATs keep the binding
// open. On a flow whose registrar supports outbound the ping asks for a pong, and the stack ends
// the flow when none comes. A flow is tracked while at least one registration uses it (reference
// counted). Owned by the usage manager; used on its thread, whose loop runs the timers.
class KeepAliveManager {
public:
    // Sends one keep-alive on `flow`, asking for a pong when `expectPong`; any thread may be
    // handed the work.
    using Sender = std::function<void(FlowKey flow, bool expectPong)>;

    // One tracked flow.
    struct Association {
        FlowKey flow = 0;
        unsigned intervalSeconds = 0;
        bool supportsOutbound = false;
        int refCount = 0;
    };

    KeepAliveManager(orlisk::IEventLoop& loop, Sender send);
    virtual ~KeepAliveManager();
    KeepAliveManager(const KeepAliveManager&) = delete;
    KeepAliveManager& operator=(const KeepAliveManager&) = delete;

    // Starts tracking `flow` (or counts one more user of it; the first user's interval stays).
    // Nothing for flow 0 or an interval of 0.
    void add(FlowKey flow, unsigned intervalSeconds, bool supportsOutbound);
    // One user fewer; the last one stops the keep-alives of the flow.
    void remove(FlowKey flow);

    // The tracked flows, in the order they were first added.
    std::vector<Association> associations() const;

protected:
    // Sends one keep-alive on `association`'s flow now, outside its schedule.
    void sendNow(const Association& association);

private:
    struct Entry {
        Association association;
        orlisk::IEventLoop::TimerId timer = 0;
    };

    void schedule(Entry& entry);
    Entry* find(FlowKey flow);

    orlisk::IEventLoop& mLoop;
    Sender mSend;
    std::vector<Entry> mEntries;
};

}  // namespace sip
