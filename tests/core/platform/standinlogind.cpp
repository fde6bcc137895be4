/*
 * Starts a private dbus-daemon, points the system bus address at it and answers there under
 * logind's name. The objects are registered before the event loop thread starts, and from then on
 * that thread serves the calls. The test thread shares the idle values with it through atomics,
 * and the request list and the last pipe end through a mutex. Inhibitor locks are modelled as
 * pipes: the client gets the write end, and the kept read end tells when it has been closed.
 */
#include "standinlogind.h"

#include <fcntl.h>
#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/runcommand.h"

namespace {

constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kTestInterface = "org.dialcraft.test.StandIn";
// The first descriptor after the standard three. The daemon is told to print its address there,
// and the same number is given as the one to read lines from.
constexpr int kAddressFd = 3;

void WriteBusConfig(const std::filesystem::path& file, const std::filesystem::path& socket) {
    std::ofstream(file)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)"
        << socket.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
}

}  // namespace

StandInLogind::StandInLogind() {
    WriteBusConfig(dir_.Path() / "system.conf", dir_.Path() / "system_bus_socket");
    daemon_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = {"dbus-daemon", "--config-file=" + (dir_.Path() / "system.conf").string(),
                 "--nofork", "--nopidfile", "--print-address=" + std::to_string(kAddressFd)},
        .workingDirectory = dir_.Path(),
        .logFile = dir_.Path() / "dbus-daemon.log",
        .lineFd = kAddressFd});
    const auto address = daemon_->ReadLine(std::chrono::seconds(15));
    if (!address || address->empty()) daemon_->Fail("no system bus address");
    address_ = *address;
    // Has to come before the connection below, which finds the bus through this variable.
    env_.Set("DBUS_SYSTEM_BUS_ADDRESS", address_);

    connection_ = sdbus::createSystemBusConnection("org.freedesktop.login1");
    manager_ = sdbus::createObject(*connection_, "/org/freedesktop/login1");
    manager_->registerMethod("Inhibit")
        .onInterface(kManagerInterface)
        .implementedAs([this](const std::string& what, const std::string& who, const std::string&,
                              const std::string& mode) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                throw sdbus::Error("org.freedesktop.DBus.Error.Failed", "pipe");
            std::lock_guard lock(mutex_);
            requests_.push_back(what + "/" + who + "/" + mode);
            if (lastInhibitorReadEnd_ >= 0) close(lastInhibitorReadEnd_);
            lastInhibitorReadEnd_ = fds[0];
            // Adopting passes on the descriptor without duplicating it. A leftover copy of the
            // write end here would keep the pipe open after the client let go, and the release
            // would not be seen.
            return sdbus::UnixFd(fds[1], sdbus::adopt_fd);
        });
    manager_->registerSignal("PrepareForSleep")
        .onInterface(kManagerInterface)
        .withParameters<bool>();
    manager_->registerSignal("PrepareForShutdown")
        .onInterface(kManagerInterface)
        .withParameters<bool>();
    // A method of the test's own, so that signals go out from the event loop thread when Emit
    // calls it over the bus.
    manager_->registerMethod("Emit")
        .onInterface(kTestInterface)
        .implementedAs([this](const std::string& member, bool value) {
            manager_->emitSignal(member).onInterface(kManagerInterface).withArguments(value);
        });
    manager_->finishRegistration();

    session_ = sdbus::createObject(*connection_, "/org/freedesktop/login1/session/auto");
    session_->registerProperty("IdleHint").onInterface(kSessionInterface).withGetter([this] {
        return idleHint_.load();
    });
    session_->registerProperty("IdleSinceHintMonotonic")
        .onInterface(kSessionInterface)
        .withGetter([this] { return idleSince_.load(); });
    session_->finishRegistration();
    connection_->enterEventLoopAsync();
}

StandInLogind::~StandInLogind() {
    // The loop thread has to end first, since its handlers use the objects and members released
    // below. The objects then go before the connection they were created on.
    connection_->leaveEventLoop();
    session_.reset();
    manager_.reset();
    connection_.reset();
    if (lastInhibitorReadEnd_ >= 0) close(lastInhibitorReadEnd_);
}

// Asking for a reply makes dbus-send wait, so the signal has been emitted when this returns.
// Emit("PrepareForSleep", true) sends string:PrepareForSleep and boolean:true.
void StandInLogind::Emit(const std::string& member, bool value) {
    const auto result = testsupport::RunCommand(
        {"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.login1",
         "/org/freedesktop/login1", std::string(kTestInterface) + ".Emit", "string:" + member,
         std::string("boolean:") + (value ? "true" : "false")});
    if (!result.Succeeded())
        throw std::runtime_error("stand-in logind: emit failed: " + result.errors);
}

void StandInLogind::EmitPrepareForSleep(bool start) { Emit("PrepareForSleep", start); }

void StandInLogind::EmitPrepareForShutdown(bool start) { Emit("PrepareForShutdown", start); }

void StandInLogind::SetIdleHint(bool idle, std::uint64_t sinceMonotonicUs) {
    // Stored before the flag, so that a reader who sees the new flag also finds its time.
    idleSince_.store(sinceMonotonicUs);
    idleHint_.store(idle);
}

std::vector<std::string> StandInLogind::InhibitRequests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool StandInLogind::LastInhibitorHeld() {
    std::lock_guard lock(mutex_);
    if (lastInhibitorReadEnd_ < 0) return false;
    pollfd p{lastInhibitorReadEnd_, POLLIN, 0};
    // With a zero timeout poll returns at once: 0 means no event, so the write end is still open,
    // while a hang-up would give 1.
    return poll(&p, 1, 0) == 0;
}

bool StandInLogind::AwaitInhibitorReleased(std::chrono::milliseconds timeout) {
    int fd = -1;
    {
        // The mutex covers just the copy of the descriptor. Holding it through the wait would
        // block the Inhibit handler and the other queries.
        std::lock_guard lock(mutex_);
        fd = lastInhibitorReadEnd_;
    }
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // POLLHUP is reported without being asked for. A timeout gives 0 and so false.
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLHUP);
}
