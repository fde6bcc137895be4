#pragma once

#include <functional>
#include <memory>

#include <sdbus-c++/sdbus-c++.h>

namespace gui {

class BusLoopSource;

// Tells when a StatusNotifierWatcher (a desktop panel's notification area) takes its name on
// the session bus, so that an icon no notification area took can go there at once instead of
// polling for one. Its own session-bus connection runs on the GUI thread. Created, told and
// destroyed on the GUI thread; `arrived` must not destroy this object.
class StatusNotifierWatcherArrival {
public:
    // Throws sdbus::Error when there is no session bus.
    explicit StatusNotifierWatcherArrival(std::function<void()> arrived);
    ~StatusNotifierWatcherArrival();
    StatusNotifierWatcherArrival(const StatusNotifierWatcherArrival&) = delete;
    StatusNotifierWatcherArrival& operator=(const StatusNotifierWatcherArrival&) = delete;

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<BusLoopSource> loop_;
    sdbus::Slot match_;
};

}  // namespace gui
