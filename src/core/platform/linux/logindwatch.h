#pragma once

#include <memory>
#include <mutex>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/busloopthread.h"
#include "platform/ilogindwatch.h"

namespace orlisk {

// ILogindWatch on a system bus connection of its own, served by a thread of its own. Throws
// sdbus::Error when there is no system bus or no logind; without the lock (logind refused it)
// the signals still come, only the system may not wait for us.
class LogindWatch final : public ILogindWatch {
public:
    explicit LogindWatch(Handlers handlers);
    ~LogindWatch() override;

    void ReleaseInhibitor() override;

private:
    static constexpr const char* kLogind = "org.freedesktop.login1";
    static constexpr const char* kManagerPath = "/org/freedesktop/login1";
    static constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

    // Bus thread (or construction): holds back sleep and shutdown until the owner lets go.
    void TakeInhibitor();

    const Handlers handlers_;
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> logind_;
    std::mutex inhibitorMutex_;
    sdbus::UnixFd inhibitor_;
    std::unique_ptr<BusLoopThread> busLoop_;
};

}  // namespace orlisk
