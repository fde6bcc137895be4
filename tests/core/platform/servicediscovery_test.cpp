/*
 * Runs ServiceDiscoveryManager in the test process and checks its two ways of making itself known:
 * files in a private runtime folder and signals on a session bus. The file tests look at lock and
 * JSON files by instance number, with the bus address pointed at a socket that does not exist. The
 * signal tests start a bus of their own, and SignalListener collects what it hears on its event
 * loop thread while the test thread waits in Await. The home folder and the bus have to be set up
 * before a manager starts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/servicediscoverymanager.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/temphome.h"
#include "support/threadsnamed.h"
#include "support/waituntil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mdl::ServiceDiscoveryManager;

namespace {

// A file that cannot be opened gives an empty string, so a missing announcement shows up as a
// failed comparison and not as an exception.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the exact text expected in a file, closing newline included. The pid is the test's own
// because the managers run inside this process; Announcement(1, 8080) gives instance 1, port 8080
// and that pid.
std::string Announcement(int instance, int port) {
    return "{\"instance\":" + std::to_string(instance) + ",\"port\":" + std::to_string(port) +
           ",\"pid\":" + std::to_string(getpid()) + "}\n";
}

// Announcements by file: a private runtime folder, no session bus.
class DiscoveryFiles : public ::testing::Test {
protected:
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    // Initialised from home, so it has to stay declared after it.
    fs::path folder = home.RuntimeDir() / "dialcraft" / "discovery";

    void SetUp() override { env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"); }
};

TEST_F(DiscoveryFiles, InstancesTakeTheLowestFreeNumberAndAnnounceTheirPort) {
    auto first = std::make_unique<ServiceDiscoveryManager>();
    first->Start(8080);
    ServiceDiscoveryManager second;
    second.Start(8081);
    EXPECT_EQ(first->GetInstance(), 1);
    EXPECT_EQ(second.GetInstance(), 2);
    EXPECT_EQ(second.GetPort(), 8081);
    EXPECT_EQ(ReadFile(folder / "instance-1.json"), Announcement(1, 8080));
    EXPECT_EQ(ReadFile(folder / "instance-2.json"), Announcement(2, 8081));
    struct stat info {};
    ASSERT_EQ(stat((folder / "instance-2.json").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: owner read and
    // write for the file, owner alone for the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Stop leaves the file in place; it goes when the manager is destroyed. That also frees number
    // 1, which the third manager then takes although 2 is still in use.
    first->Stop();
    EXPECT_TRUE(fs::exists(folder / "instance-1.json"));
    first.reset();
    EXPECT_FALSE(fs::exists(folder / "instance-1.json"));
    ServiceDiscoveryManager third;
    third.Start(9000);
    EXPECT_EQ(third.GetInstance(), 1);
}

TEST_F(DiscoveryFiles, ANumberHeldByAnotherProcessIsPassedOver) {
    fs::create_directories(folder);
    const fs::path lock = folder / "instance-1.lock";
    // The flock tool keeps an exclusive lock on the file for as long as its sleep runs, so the
    // number is held by a different process.
    testsupport::ChildProcess holder({.argv = {"flock", lock.string(), "sleep", "60"}});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            // The open does not create the file, so fd stays negative until the holder has made
            // it. After that a shared, non-blocking request fails just while the exclusive lock is
            // held. If the probe gets the lock itself, the close gives it up again.
            const bool held = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0;
            if (fd >= 0) close(fd);
            return held;
        },
        10s));
    ServiceDiscoveryManager manager;
    manager.Start(8080);
    EXPECT_EQ(manager.GetInstance(), 2);
}

TEST_F(DiscoveryFiles, StaleFilesOfACrashedInstanceAreTakenOver) {
    fs::create_directories(folder);
    // The temporary stream creates an empty lock file and closes it at once. The file exists but
    // nobody locks it, as after a crash.
    std::ofstream(folder / "instance-1.lock");
    std::ofstream(folder / "instance-1.json") << "{\"instance\":1,\"port\":1,\"pid\":1}\n";
    ServiceDiscoveryManager manager;
    manager.Start(8443);
    EXPECT_EQ(manager.GetInstance(), 1);
    EXPECT_EQ(ReadFile(folder / "instance-1.json"), Announcement(1, 8443));
}

TEST_F(DiscoveryFiles, AnUnusableFolderLeavesInstanceZero) {
    fs::create_directories(home.RuntimeDir());
    // A plain file stands where the parent folder should be, so the discovery folder cannot be
    // created. The port is still kept.
    std::ofstream(home.RuntimeDir() / "dialcraft") << "not a folder";
    ServiceDiscoveryManager manager;
    manager.Start(8080);
    EXPECT_EQ(manager.GetInstance(), 0);
    EXPECT_EQ(manager.GetPort(), 8080);
}

// A client on the session bus that records the discovery signals it hears.
class SignalListener {
public:
    SignalListener() : connection_(sdbus::createSessionBusConnection()) {
        match_ = connection_->addMatch("type='signal',interface='org.dialcraft.ServiceDiscovery'",
                                       [this](sdbus::Message& message) { Record(message); });
        connection_->enterEventLoopAsync();
    }
    // Stops the loop before the members go. The mutex, the condition and the list are destroyed
    // before the match and the connection, so a late Record would touch dead objects.
    ~SignalListener() { connection_->leaveEventLoop(); }

    // Waits until `count` signals were heard; returns them ("MEMBER port instance").
    std::vector<std::string> Await(std::size_t count) {
        std::unique_lock lock(mutex_);
        // After ten seconds without enough signals the shorter list is returned, and the caller's
        // comparison fails.
        heard_.wait_for(lock, 10s, [&] { return signals_.size() >= count; });
        return signals_;
    }

private:
    void Record(sdbus::Message& message) {
        std::string entry = message.getMemberName();
        // The client's start signal carries no arguments, so there is nothing to read from the
        // message; the other signals bring a port and an instance.
        if (entry != "VARNO_CLIENT_STARTUP") {
            std::uint16_t port = 0;
            std::int32_t instance = 0;
            message >> port >> instance;
            entry += " " + std::to_string(port) + " " + std::to_string(instance);
        }
        std::lock_guard lock(mutex_);
        signals_.push_back(entry);
        heard_.notify_all();
    }

    std::unique_ptr<sdbus::IConnection> connection_;
    sdbus::Slot match_;
    std::mutex mutex_;
    std::condition_variable heard_;
    std::vector<std::string> signals_;
};

TEST(DiscoverySignals, StartupHelloPerClientAndShutdownOnTheSessionBus) {
    testsupport::TempHome home;
    testsupport::DbusSession bus;
    SignalListener listener;
    auto manager = std::make_unique<ServiceDiscoveryManager>();
    manager->Start(8080);
    EXPECT_EQ(listener.Await(1), std::vector<std::string>{"VARNO_DIALCRAFT_STARTUP 8080 1"});

    const auto sent =
        testsupport::RunCommand({"dbus-send", "--session", "--type=signal", "/org/example/Client",
                                 "org.dialcraft.ServiceDiscovery.VARNO_CLIENT_STARTUP"});
    ASSERT_TRUE(sent.Succeeded()) << sent.errors;
    // Three entries by now: the manager's startup, the client signal just sent, which the listener
    // hears too, and the manager's hello in answer.
    EXPECT_EQ(listener.Await(3).back(), "VARNO_DIALCRAFT_HELLO 8080 1");

    manager->Stop();
    manager.reset();
    EXPECT_EQ(listener.Await(4).back(), "VARNO_DIALCRAFT_SHUTDOWN 8080 1");
    EXPECT_EQ(listener.Await(4).size(), 4u);
}

// The session bus can go away under a running instance (the session ends, its daemon dies): the
// instance stays up, its bus thread ends, and its shut-down still frees the number and the file.
TEST(DiscoverySignals, ALostSessionBusEndsOnlyTheBusThread) {
    testsupport::TempHome home;
    auto bus = std::make_unique<testsupport::DbusSession>();
    auto manager = std::make_unique<ServiceDiscoveryManager>();
    manager->Start(8080);
    // Waits for the bus thread to appear first. Otherwise the later check for zero threads could
    // pass before the thread had even started.
    ASSERT_TRUE(
        testsupport::WaitUntil([] { return testsupport::ThreadsNamed("DiscoveryBus") == 1; }, 10s));

    kill(bus->Process().Pid(), SIGKILL);
    EXPECT_TRUE(
        testsupport::WaitUntil([] { return testsupport::ThreadsNamed("DiscoveryBus") == 0; }, 10s));
    manager->Stop();
    manager.reset();
    EXPECT_FALSE(fs::exists(home.RuntimeDir() / "dialcraft" / "discovery" / "instance-1.json"));
}

}  // namespace
