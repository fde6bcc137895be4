#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace orlisk {
class BusLoopThread;
}

namespace jabrasim {

// Brings the headsets of the simulator process on the session bus into this process's runtime:
// its headsets attach (also when the simulator starts later), come and go and press buttons
// here, and the commands the program sends them go back to it. Without a session bus or a
// simulator there are no headsets; a bus that goes away leaves the headsets attached until this
// ends. Any thread; the bus's reports arrive on its own thread.
class BusLink {
public:
    BusLink();
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    bool IsConnected() const { return proxy_ != nullptr; }

private:
    void FetchDevices();
    void DropDevices();

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    sdbus::Slot ownerMatch_;
    std::unique_ptr<orlisk::BusLoopThread> loop_;
    std::mutex mutex_;
    // What the simulator attached here, to detach when it goes.
    std::set<std::uint16_t> devices_;
};

}  // namespace jabrasim
