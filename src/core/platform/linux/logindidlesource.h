#pragma once

#include <memory>

#include "platform/iidletimesource.h"

namespace sdbus {
class IConnection;
class IProxy;
}  // namespace sdbus

// Idle time from logind: the session's IdleHint, which the desktop sets after its own idle
// time-out, counted from when it was set. Short blocking property reads on the system bus,
// bounded by a call time-out. Owned by the idle detector; asked on its thread.
class LogindIdleSource final : public IIdleTimeSource {
public:
    // Nothing when there is no system bus, no logind or no session of ours.
    static std::unique_ptr<LogindIdleSource> Open();
    ~LogindIdleSource() override;

    std::optional<std::chrono::milliseconds> IdleTime() override;

private:
    LogindIdleSource(std::unique_ptr<sdbus::IConnection> connection,
                     std::unique_ptr<sdbus::IProxy> session);
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> session_;
};
