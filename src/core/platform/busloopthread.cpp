#include "platform/busloopthread.h"

#include <sdbus-c++/sdbus-c++.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/threadname.h"

namespace orlisk {

namespace {

LogChannel g_busLoopChannel(L"platform");

}  // namespace

BusLoopThread::BusLoopThread(sdbus::IConnection& connection, std::string name)
    : connection_(connection), thread_([this, name = std::move(name)] {
          SetThreadName(name.c_str());
          try {
              connection_.enterEventLoop();
          } catch (const sdbus::Error& e) {
              ORLISK_LOG(g_busLoopChannel, sev::warning)
                  << L"BusLoopThread, " << Utf8ToWideString(name) << L": the bus is gone: "
                  << Utf8ToWideString(e.getMessage());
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
