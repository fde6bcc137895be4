#include "support/dbussession.h"

namespace testsupport {

namespace {

constexpr int kAddressFd = 3;

}  // namespace

DbusSession::DbusSession(std::chrono::milliseconds startTimeout) {
    daemon_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=" + std::to_string(kAddressFd)},
                              .workingDirectory = dir_.Path(),
                              .logFile = dir_.Path() / "dbus-daemon.log",
                              .lineFd = kAddressFd});
    // The daemon prints its address once it listens, so the line is the readiness signal.
    const auto address = daemon_->ReadLine(startTimeout);
    if (!address || address->empty()) daemon_->Fail("no bus address within the start-up time");
    address_ = *address;
    env_.Set("DBUS_SESSION_BUS_ADDRESS", address_);
}

}  // namespace testsupport
