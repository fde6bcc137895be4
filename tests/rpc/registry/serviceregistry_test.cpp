// The shared service registry across processes of one user: live entries, owners that die,
// a process killed while it holds data locks, objects planted by others, and port reservation.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "registrytestkit.h"
#include "rpc/registry/freeport.h"
#include "rpc/registry/impl/datalock.h"
#include "rpc/registry/impl/sharedregistry.h"
#include "rpc/registry/servicediscovery.h"
#include "rpc/registry/serviceregistry.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/threadsnamed.h"
#include "support/waituntil.h"

namespace rpctest {
namespace {

using namespace std::chrono_literals;

// Discovery scans every 2 s, so this leaves room for two scans and some delay.
constexpr auto kScanWait = 5s;

class ServiceRegistryTest : public ::testing::Test {
protected:
    // Runs after the test's registries and discoveries are gone, and also when an assertion ended
    // the test early.
    ~ServiceRegistryTest() override { RemoveRegistry(service_); }

    // Starts the peer program and returns it with its first report line.
    std::pair<std::unique_ptr<testsupport::ChildProcess>, std::string> StartPeer(
        std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), DIALCRAFT_REGISTRY_PEER);
        auto peer = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = arguments, .lineFd = 3});
        // The first line comes only after the peer's step is done, so on return its entry is
        // registered or its locks are taken.
        auto line = peer->ReadLine(10s);
        if (!line) peer->Fail("the registry peer did not report");
        return {std::move(peer), *line};
    }

    static void Kill(testsupport::ChildProcess& peer) {
        // SIGKILL leaves the peer no chance to unregister or unlock, which is the state these
        // tests need.
        kill(peer.Pid(), SIGKILL);
        peer.Wait(5s);
    }

    const std::string service_ = UniqueServiceName();
};

TEST_F(ServiceRegistryTest, FullRegistryRefusesThenTakesOverAKilledOwnersEntry) {
    auto [peer, entry] = StartPeer({"register", service_, "1"});
    // The peer reports "ID PORT", so "1 9000" gives the id "1". The whole entry also fits into the
    // discovery line, as in "started 1 9000 0 peer".
    const std::string peerId = entry.substr(0, entry.find(' '));
    RecordingDiscoveryListener listener;
    tcp_pnp::ServiceDiscovery discovery(service_, &listener, true);
    ASSERT_TRUE(listener.WaitFor("started " + entry + " 0 peer", kScanWait));

    std::vector<std::unique_ptr<tcp_pnp::ServiceRegistry>> ours;
    // The peer's entry and these 49 fill all 50 places, so the next registration must be refused.
    for (int i = 0; i < 49; ++i) {
        ours.push_back(std::make_unique<tcp_pnp::ServiceRegistry>(service_, true));
        ours.back()->registerService(9000, 9999, "ours");
    }
    tcp_pnp::ServiceRegistry extra(service_, true);
    try {
        extra.registerService(9000, 9999, "extra");
        FAIL() << "a 51st entry was taken";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Service registry is full!");
    }

    Kill(*peer);
    // The discovery has to notice the dead owner before the entry is taken again, or the report
    // might name the new owner only.
    EXPECT_TRUE(listener.WaitFor("stopped " + peerId, kScanWait));
    extra.registerService(9000, 9999, "extra");
    // The killed peer's entry is the only one free, so the new registration must get its id.
    EXPECT_EQ(std::to_string(extra.getServiceId()), peerId);
}

TEST_F(ServiceRegistryTest, AProcessKilledInsideTheDataLocksHoldsUpNeitherScansNorRegistrations) {
    // The owner registers first and stays alive, so the scan below has a live entry to report
    // although a dead process holds the locks.
    auto [owner, entry] = StartPeer({"register", service_, "1"});
    auto [locker, locked] = StartPeer({"lockall", service_});
    ASSERT_EQ(locked, "locked");
    Kill(*locker);

    RecordingDiscoveryListener listener;
    tcp_pnp::ServiceDiscovery discovery(service_, &listener, true);
    EXPECT_TRUE(listener.WaitFor("started " + entry + " 0 peer", kScanWait));
    tcp_pnp::ServiceRegistry ours(service_, true);
    // A registration has to write into an entry whose lock the killed process left taken, and the
    // scan then has to read it.
    const auto port = ours.registerService(9000, 9999, "ours");
    EXPECT_TRUE(listener.WaitFor(
        "started " + std::to_string(ours.getServiceId()) + " " + std::to_string(port) + " 0 ours",
        kScanWait));
}

struct PlantedCase {
    const char* name;
    mode_t mode;
    uid_t owner;
    // A part of the expected exception text, which tells a refusal over permissions from one over
    // ownership.
    const char* refusal;
};

TEST_F(ServiceRegistryTest, ObjectsPlantedOrOwnedByOthersAreRefusedAndLeftUntouched) {
    const std::vector<PlantedCase> cases{
        {"OpenToEveryone", 0666, geteuid(), "is open to other users"},
        {"GroupReadable", 0640, geteuid(), "is open to other users"},
        {"OtherOwner", 0600, 65534, "belongs to another user"},
    };
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.name);
        const std::string name = tcp_pnp::impl::SharedRegistry::ObjectName(service_);
        // O_EXCL makes the call fail if the object is already there, so the test knows that it
        // planted this one itself.
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // Giving the object its full size leaves only mode or owner as grounds for refusal. The
        // new bytes read as zero, which the check at the end builds on.
        ASSERT_EQ(ftruncate(fd, tcp_pnp::impl::SharedRegistry::kObjectSize), 0);
        // The umask can take bits away from the mode given to shm_open, so the exact mode is set
        // afterwards.
        ASSERT_EQ(fchmod(fd, planted.mode), 0);
        // A group of -1 leaves the group as it is. In the first two cases the owner does not
        // change, so they work without root.
        if (fchown(fd, planted.owner, static_cast<gid_t>(-1)) != 0) {
            close(fd);
            RemoveRegistry(service_);
            continue;  // Changing the owner needs root; the other cases still run.
        }
        tcp_pnp::ServiceRegistry registry(service_, true);
        RecordingDiscoveryListener listener;
        // Not started by the constructor, so that the refusal comes from the start() call below,
        // where it is caught.
        tcp_pnp::ServiceDiscovery discovery(service_, &listener, false);
        // Registering and discovering both open the shared object, so both must refuse it.
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { registry.registerService(9000, 9999, "mine"); },
                 [&] { discovery.start(); }}) {
            try {
                attempt();
                ADD_FAILURE() << "the planted registry was used";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(planted.refusal), std::string::npos)
                    << error.what();
            }
        }
        // Filled with 'x' first, so that a zero counted below must have come from the object. If
        // all bytes are zero, neither attempt wrote to it.
        std::vector<char> content(tcp_pnp::impl::SharedRegistry::kObjectSize, 'x');
        ASSERT_EQ(pread(fd, content.data(), content.size(), 0),
                  static_cast<ssize_t>(content.size()));
        EXPECT_EQ(std::count(content.begin(), content.end(), '\0'),
                  static_cast<std::ptrdiff_t>(content.size()));
        close(fd);
        RemoveRegistry(service_);
    }
}

TEST_F(ServiceRegistryTest, AnotherUserCannotOpenTheRegistry) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    tcp_pnp::ServiceRegistry registry(service_, true);
    registry.registerService(9000, 9999, "mine");
    const std::string path = "/dev/shm" + tcp_pnp::impl::SharedRegistry::ObjectName(service_);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask 07777 takes in the set-id and sticky bits as well, so none of those may be set
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto result = testsupport::RunCommand(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat", path});
    EXPECT_FALSE(result.Succeeded());
    // The command could also fail because setpriv or the file is missing; only this text shows
    // that access was denied.
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
}

TEST_F(ServiceRegistryTest, EntryIsReportedOnlyWhileRunningAndAgainAfterARestart) {
    // The witness proves that a scan has taken place. Once it is reported, the absence of the
    // other entry means that it was passed over, not that no scan had come yet.
    tcp_pnp::ServiceRegistry witness(service_, true);
    const auto witnessPort = witness.registerService(9000, 9999, "witness");
    const std::string witnessLine = "started " + std::to_string(witness.getServiceId()) + " " +
                                    std::to_string(witnessPort) + " 0 witness";
    tcp_pnp::ServiceRegistry late(service_, false);
    // 255 characters is the longest description accepted, and it must come through the table
    // uncut.
    const std::string description(255, 'd');
    const auto latePort = late.registerService(9000, 9999, description);
    const std::string lateLine = "started " + std::to_string(late.getServiceId()) + " " +
                                 std::to_string(latePort) + " 0 " + description;

    RecordingDiscoveryListener listener;
    tcp_pnp::ServiceDiscovery discovery(service_, &listener, true);
    ASSERT_TRUE(listener.WaitFor(witnessLine, kScanWait));
    EXPECT_EQ(listener.Lines(), std::vector<std::string>{witnessLine});
    late.setRunning();
    ASSERT_TRUE(listener.WaitFor(lateLine, kScanWait));

    discovery.stop();
    discovery.start();
    // Two reports came before the stop, and the restarted discovery makes both again: 2 + 2 = 4,
    // with the late entry's line among them twice.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return listener.Lines().size() == 4; }, kScanWait));
    const auto lines = listener.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lateLine), 2);

    late.unregisterService();
    EXPECT_EQ(late.getServiceId(), 0u);
    // "started " has eight characters, so the id runs from there to the next space: "started 2
    // 9001 0 d" gives "2".
    EXPECT_TRUE(
        listener.WaitFor("stopped " + lateLine.substr(8, lateLine.find(' ', 8) - 8), kScanWait));
}

// An idle registration and its discovery sleep until a scan is due or a probe comes: neither
// thread wakes on a clock of its own in between (a scan every 2 s probes the owner once).
TEST_F(ServiceRegistryTest, IdleOwnerAndDiscoveryThreadsSleepBetweenScans) {
    tcp_pnp::ServiceRegistry registry(service_, true);
    const auto port = registry.registerService(9000, 9999, "idle");
    RecordingDiscoveryListener listener;
    tcp_pnp::ServiceDiscovery discovery(service_, &listener, true);
    // Waiting for the first report keeps the work of starting up out of the counts.
    ASSERT_TRUE(listener.WaitFor("started " + std::to_string(registry.getServiceId()) + " " +
                                     std::to_string(port) + " 0 idle",
                                 kScanWait));

    // Linux keeps 15 characters of a thread name, and both names looked up here have exactly that
    // length.
    const auto ownerBefore = testsupport::SleepsOfThreadsNamed("ServiceRegistry");
    const auto scannerBefore = testsupport::SleepsOfThreadsNamed("ServiceDiscover");
    // The window spans at most two scans; a thread on a 50 or 100 ms clock sleeps 25 to 50 times.
    std::this_thread::sleep_for(2500ms);
    EXPECT_LE(testsupport::SleepsOfThreadsNamed("ServiceRegistry") - ownerBefore, 4u);
    EXPECT_LE(testsupport::SleepsOfThreadsNamed("ServiceDiscover") - scannerBefore, 10u);
}

// The table as another process of the user sees it: reads an entry's registration stamp and
// writes what a process that took the entry anew between two scans would leave there.
class RegistryView : public tcp_pnp::impl::SharedRegistry {
public:
    using SharedRegistry::SharedRegistry;

    std::string Stamp(std::uint32_t serviceId) {
        // Ids start at 1 and table entries at 0, so id 1 is entry 0. An id of 0, which stands for
        // no registration, must not be passed.
        auto& entry = Entry(static_cast<int>(serviceId) - 1);
        tcp_pnp::impl::DataLock lock(entry);
        // strnlen stops at the end of the field, so a stamp without a terminator is not read
        // beyond it. The copy is made while the lock is still held.
        return std::string(entry.reserved, strnlen(entry.reserved, sizeof entry.reserved));
    }

    void Retake(std::uint32_t serviceId, std::uint16_t port, const std::string& stamp) {
        auto& entry = Entry(static_cast<int>(serviceId) - 1);
        tcp_pnp::impl::DataLock lock(entry);
        entry.port = port;
        // Copies the terminator too, so the stamp must be shorter than the field. Only port and
        // stamp change; the description stays, which is why the new report still says "kept".
        std::memcpy(entry.reserved, stamp.c_str(), stamp.size() + 1);
    }
};

// A waiter for a data lock that a live process keeps sleeps until the lock is let go or its holder
// is gone, instead of keeping a core busy looking at the word meanwhile.
TEST_F(ServiceRegistryTest, AWaiterForADataLockThatALiveProcessKeepsSleeps) {
    auto [locker, locked] = StartPeer({"lockall", service_});
    ASSERT_EQ(locked, "locked");
    RegistryView view(service_);
    // Blocks on the lock of entry 0, which the live peer holds.
    std::thread waiter([&] { view.Stamp(1); });
    clockid_t waiterClock{};
    // This clock counts the processor time of the waiter alone, so time spent asleep does not add
    // to it.
    const int clockError = pthread_getcpuclockid(waiter.native_handle(), &waiterClock);
    const auto window = 500ms;
    std::this_thread::sleep_for(window);
    timespec used{};
    // Read before the join, because the clock belongs to a thread that must still exist.
    if (clockError == 0) clock_gettime(waiterClock, &used);
    // The holder's death lets the waiter finish. The join has to come before the assertions, since
    // returning from the test with a joinable std::thread would end the whole program.
    Kill(*locker);
    waiter.join();
    ASSERT_EQ(clockError, 0);
    const auto busy = std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    // A waiter that spins is busy for most of the window even on a loaded machine.
    EXPECT_LT(busy, window / 10) << "the waiter was busy for "
                                 << std::chrono::duration<double, std::milli>(busy).count()
                                 << " ms of " << window.count() << " ms";
}

TEST_F(ServiceRegistryTest, ARegistrationReplacedBetweenScansIsReportedGoneBeforeAnyNewOne) {
    tcp_pnp::ServiceRegistry kept(service_, true);
    const auto keptPort = kept.registerService(9000, 9999, "kept");
    tcp_pnp::ServiceRegistry leaving(service_, true);
    const auto leavingPort = leaving.registerService(9000, 9999, "leaving");
    const auto keptId = std::to_string(kept.getServiceId());
    const auto leavingId = std::to_string(leaving.getServiceId());

    // Each registration carries its own stamp.
    RegistryView view(service_);
    const std::string first = view.Stamp(kept.getServiceId());
    EXPECT_FALSE(first.empty());
    // Id, port and description can all stay the same when an entry is taken again, so the stamp is
    // what marks a new registration.
    EXPECT_NE(first, view.Stamp(leaving.getServiceId()));

    RecordingDiscoveryListener listener;
    tcp_pnp::ServiceDiscovery discovery(service_, &listener, true);
    ASSERT_TRUE(listener.WaitFor("started " + keptId + " " + std::to_string(keptPort) + " 0 kept",
                                 kScanWait));
    ASSERT_TRUE(listener.WaitFor(
        "started " + leavingId + " " + std::to_string(leavingPort) + " 0 leaving", kScanWait));
    const auto before = listener.Lines().size();

    // One server goes while the other's entry is taken anew on another port.
    leaving.unregisterService();
    // The owner still lives and the id is unchanged, so the scan has to recognise the new
    // registration by what the entry holds.
    view.Retake(kept.getServiceId(), keptPort + 1, "0123456789abcdef");
    const std::string restarted =
        "started " + keptId + " " + std::to_string(keptPort + 1) + " 0 kept";
    ASSERT_TRUE(listener.WaitFor(restarted, kScanWait));
    auto lines = listener.Lines();
    // Drops the reports from before the change. With ids 1 and 2 and port 9000, what remains is
    // "stopped 1" and "stopped 2" in either order, then "started 1 9001 0 kept".
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), restarted);
    // The order of the two stops is left open, so only they are sorted; the start has already been
    // checked to be last. min and max compare as strings, just as the sort does.
    std::sort(lines.begin(), lines.end() - 1);
    EXPECT_EQ(lines[0], std::min("stopped " + keptId, "stopped " + leavingId));
    EXPECT_EQ(lines[1], std::max("stopped " + keptId, "stopped " + leavingId));

    kept.registerService(9000, 9999, "kept");
    // Registering again through the same object must also give a new stamp, not bring back the
    // first one.
    EXPECT_NE(view.Stamp(kept.getServiceId()), first);
}

TEST_F(ServiceRegistryTest, DescriptionOf256CharactersIsRefused) {
    tcp_pnp::ServiceRegistry registry(service_, true);
    EXPECT_THROW(registry.registerService(9000, 9999, std::string(256, 'd')),
                 std::invalid_argument);
    // An id of 0 shows that the refused call left no registration behind.
    EXPECT_EQ(registry.getServiceId(), 0u);
}

// A listening socket on 127.0.0.1:port for the scope.
class Listener {
public:
    explicit Listener(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 4) != 0) {
            throw std::runtime_error("Listener: cannot listen");
        }
    }
    // Closing the socket is what frees the port, and the last step depends on it.
    ~Listener() { close(fd_); }

private:
    int fd_;
};

TEST(FreePortTest, ProbesReserveAndRelease) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    struct Step {
        const char* what;
        // Wide enough for both kinds of result: a port number, or the 0 or 1 of an availability
        // check.
        std::function<std::uint32_t()> run;
        std::uint32_t expected;
    };
    std::unique_ptr<Listener> listener;
    // The steps run in this order and each starts from the state the one before it left, so they
    // cannot be moved or run alone.
    const std::vector<Step> steps{
        {"free port is found", [&] { return tcp_pnp::findFreePort(port, port); }, port},
        {"then it is reserved", [&] { return tcp_pnp::findFreePort(port, port); }, 0},
        {"reserved is not available", [&] { return tcp_pnp::isPortAvailable(port, false); }, 0},
        {"unless the reservation is skipped", [&] { return tcp_pnp::isPortAvailable(port, true); },
         1},
        {"empty interval", [&] { return tcp_pnp::findFreePort(port + 1, port); }, 0},
        {"released and listened on",
         [&] {
             // The reservation is dropped first, so that the 0 which follows can only come from
             // the listening socket.
             tcp_pnp::releasePort(port);
             listener = std::make_unique<Listener>(port);
             return tcp_pnp::findFreePort(port, port);
         },
         0},
        {"listened on is not available", [&] { return tcp_pnp::isPortAvailable(port, true); }, 0},
        {"free again once closed",
         [&] {
             listener.reset();
             return tcp_pnp::findFreePort(port, port);
         },
         port},
    };
    for (const auto& step : steps) EXPECT_EQ(step.run(), step.expected) << step.what;
    // The last step found the port and so reserved it again; this gives it back.
    tcp_pnp::releasePort(port);
}

}  // namespace
}  // namespace rpctest
