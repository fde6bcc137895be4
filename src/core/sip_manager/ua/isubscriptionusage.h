#pragma once

#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

#include "sip_manager/ua/istoppableusage.h"

namespace mdl {

// What the engine holds for one watched resource of one event package: it keeps a client
// subscription running across failures, checks that NOTIFYs really come, and reports through
// its updated, terminated and stopped signals. Owned by whoever asked the event's client for it.
// GUI thread.
class ISubscriptionUsage : public IStoppableUsage {
public:
    // Status code (0 for a terminating NOTIFY, a missing NOTIFY or the no-NOTIFY check) and
    // reason.
    using TerminatedSlot = std::function<void(long, const std::wstring&)>;

    virtual boost::signals2::connection ConnectOnTerminated(TerminatedSlot slot) = 0;
    // A NOTIFY with a body the usage accepted has arrived.
    virtual boost::signals2::connection ConnectOnUpdated(std::function<void()> slot) = 0;
    // Refreshes the subscription after `delayMs`, or makes it anew when its dialog has gone.
    virtual void RequestRefresh(int delayMs) = 0;
    // (Re)arms the check that a NOTIFY follows within the no-NOTIFY interval.
    virtual void ScheduleNoNotifyCheck() = 0;
    // True while that check is armed: a SUBSCRIBE it sent has had neither its NOTIFY nor a
    // failure yet.
    virtual bool IsAwaitingNotify() const = 0;
};

}  // namespace mdl
