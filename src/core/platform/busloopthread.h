#pragma once

#include <functional>
#include <string>
#include <thread>

namespace sdbus {
class IConnection;
}

namespace orlisk {

// Runs a D-Bus connection's event loop on a thread of its own, named `name`, until the owner
// destroys it. A bus that goes away (the session ends, the daemon dies) ends the loop and hands
// `lost` the reason on that thread (the owner logs it: this class also runs in the bus module,
// which has no log of its own); sdbus-c++'s own loop thread lets that error escape and so ends
// the whole process. The connection must outlive this object; made and destroyed on the owner's
// thread.
class BusLoopThread {
public:
    BusLoopThread(sdbus::IConnection& connection, std::string name,
                  std::function<void(const std::string& reason)> lost);
    ~BusLoopThread();
    BusLoopThread(const BusLoopThread&) = delete;
    BusLoopThread& operator=(const BusLoopThread&) = delete;

private:
    sdbus::IConnection& connection_;
    std::thread thread_;
};

}  // namespace orlisk
