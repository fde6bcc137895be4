#pragma once

#include <glib.h>

namespace sdbus {
class IConnection;
}

namespace gui {

// Runs one sd-bus connection's messages on the GUI thread: a GLib source on the default main
// context that watches the connection's socket and timeout and dispatches what arrived, so the
// connection's method handlers and signal callbacks run where the windows live. Created and
// destroyed on the GUI thread; must not outlive the connection.
class BusLoopSource {
public:
    explicit BusLoopSource(sdbus::IConnection& connection);
    ~BusLoopSource();
    BusLoopSource(const BusLoopSource&) = delete;
    BusLoopSource& operator=(const BusLoopSource&) = delete;

    // Dispatches the messages a blocking call has read and queued meanwhile.
    void Drain();

private:
    sdbus::IConnection& connection_;
    GSource* source_ = nullptr;
};

}  // namespace gui
