#include "platform/busloopthread.h"

#include <sdbus-c++/sdbus-c++.h>

#include "platform/threadname.h"

namespace orlisk {

BusLoopThread::BusLoopThread(sdbus::IConnection& connection, std::string name,
                             std::function<void(const std::string& reason)> lost)
    : connection_(connection), thread_([this, name = std::move(name), lost = std::move(lost)] {
          SetThreadName(name.c_str());
          try {
              connection_.enterEventLoop();
          } catch (const sdbus::Error& e) {
              lost(name + ": the bus is gone: " + e.getMessage());
          }
      }) {}

BusLoopThread::~BusLoopThread() {
    try {
        connection_.leaveEventLoop();
    } catch (const sdbus::Error&) {
        // The loop has ended with the bus already.
    }
    thread_.join();
}

}  // namespace orlisk
