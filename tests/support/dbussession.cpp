#include "support/dbussession.h"

#include <filesystem>

namespace testsupport {

namespace {

constexpr int kAddressFd = 3;

}  // namespace

DbusSession::DbusSession(std::chrono::milliseconds startTimeout) {
    namespace fs = std::filesystem;
    // Services the bus activates keep their sockets in the runtime folder: the accessibility
    // bus's launcher names its socket after the display alone ("at-spi/bus" with none), so
    // under a shared one the buses of tests side by side take each other's socket over and a
    // reader reaches another test's bus, or one that is going away.
    const auto runtime = dir_.Path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    daemon_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=" + std::to_string(kAddressFd)},
                              .workingDirectory = dir_.Path(),
                              .logFile = dir_.Path() / "dbus-daemon.log",
                              .environment = {{"XDG_RUNTIME_DIR", runtime.string()}},
                              .lineFd = kAddressFd});
    // The daemon prints its address once it listens, so the line is the readiness signal.
    const auto address = daemon_->ReadLine(startTimeout);
    if (!address || address->empty()) daemon_->Fail("no bus address within the start-up time");
    address_ = *address;
    env_.Set("DBUS_SESSION_BUS_ADDRESS", address_);
}

}  // namespace testsupport
