#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/signal.hpp>

#include "platform/ipowermonitor.h"

namespace testsupport {

// A power monitor that a test drives: Suspend, Resume and EndSession raise the signals at once,
// on the test's thread.
class ScriptedPowerMonitor final : public IPowerMonitor {
public:
    Connection ConnectOnSuspend(std::function<void()> handler) override {
        return Keep(suspend_.connect(std::move(handler)));
    }
    Connection ConnectOnResume(std::function<void()> handler) override {
        return Keep(resume_.connect(std::move(handler)));
    }
    Connection ConnectOnQueryEndSession(std::function<void()> handler) override {
        return Keep(endSession_.connect(std::move(handler)));
    }

    void Suspend() { suspend_(); }
    void Resume() { resume_(); }
    void EndSession() { endSession_(); }

private:
    static Connection Keep(const boost::signals2::connection& connection) {
        return std::make_shared<boost::signals2::scoped_connection>(connection);
    }

    boost::signals2::signal<void()> suspend_;
    boost::signals2::signal<void()> resume_;
    boost::signals2::signal<void()> endSession_;
};

}  // namespace testsupport
