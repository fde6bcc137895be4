#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace testsupport {

// A private D-Bus session bus for one test: its own dbus-daemon, whose address is in
// DBUS_SESSION_BUS_ADDRESS while the object lives. Services the bus activates run in the
// daemon's process group and end with it. Create and destroy it on the test's main thread.
class DbusSession {
public:
    explicit DbusSession(std::chrono::milliseconds startTimeout = std::chrono::seconds(15));
    DbusSession(const DbusSession&) = delete;
    DbusSession& operator=(const DbusSession&) = delete;

    const std::string& Address() const { return address_; }
    ChildProcess& Process() { return *daemon_; }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    ScopedEnv env_;
};

}  // namespace testsupport
