#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>

namespace orlisk {
class BusLoopThread;
}

namespace spokessim {

// Brings the headset simulator's call events on the session bus into this process's runtime and
// sends the simulator every command the program gives the runtime. Without a session bus or a
// simulator no events come, nor after the bus went away. Any thread; the bus's signals arrive on
// its own thread.
class BusLink {
public:
    BusLink();
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    bool IsConnected() const { return proxy_ != nullptr; }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    std::unique_ptr<orlisk::BusLoopThread> loop_;
};

}  // namespace spokessim
