/*
 * Runs a real NetworkMonitor against a scripted network and a virtual clock, and checks what it
 * publishes after each check. A test describes the network as a Net, hands it to the FakeProbe,
 * then starts the monitor or moves the clock on by one poll interval. The monitor's worker thread
 * queries the probe, and the signals that follow are recorded as text in the fixture's event list.
 * The probe is shared by the worker and the test's thread, so its state sits behind one mutex.
 * Tests that depend on timing close the probe's gate first, act while the worker waits there, and
 * then open it.
 */
#include <gtest/gtest.h>

#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "engine/networkmonitor/networkmonitor.h"
#include "platform/inetworkprobe.h"
#include "platform/networkmonitorexception.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using namespace mdl::network;
using testsupport::VirtualEventLoop;

namespace {

// A computer whose network the test sets up: names, interface addresses, routes. Queried on the
// monitor's worker thread, set from the test's thread. Resolution can be held at a gate to play a
// slow resolver.
class FakeProbe final : public INetworkProbe {
public:
    // The defaults describe a computer with loopback addresses alone: an unknown name resolves to
    // an empty list, and a server without an entry in routes has an empty source address.
    struct Net {
        std::map<std::string, std::vector<std::string>> names;
        std::vector<std::string> interfaces{"127.0.0.1", "::1"};
        std::map<std::string, std::string> routes;
        bool publicUp = true;
        bool interfacesFail = false;
    };

    // Replaces the whole network at once. A resolution waiting at the gate looks its name up after
    // it is let through, so it answers from the network set last, not from the one in force when
    // it began.
    void Set(const Net& net) {
        std::lock_guard lock(mutex_);
        net_ = net;
    }
    void HoldResolution(bool hold) {
        std::lock_guard lock(mutex_);
        held_ = hold;
        gate_.notify_all();
    }
    int Resolutions() {
        std::lock_guard lock(mutex_);
        return resolutions_;
    }
    // Waits until the worker has begun `count` resolutions in all.
    bool AwaitResolutions(int count) {
        // The count runs from the probe's creation, so a test that has already started the monitor
        // once waits for 2 to catch its first poll. The limit is ten seconds of real time, not of
        // the virtual clock; false means the worker did not get there.
        std::unique_lock lock(mutex_);
        return gate_.wait_for(lock, 10s, [&] { return resolutions_ >= count; });
    }
    int InterfaceQueries() {
        std::lock_guard lock(mutex_);
        return interfaceQueries_;
    }
    std::vector<std::string> ResolvedHosts() {
        std::lock_guard lock(mutex_);
        return hosts_;
    }

    std::vector<std::string> ResolveHost(const std::string& host) override {
        std::unique_lock lock(mutex_);
        // Counted and announced before the gate, so that AwaitResolutions can see a resolution
        // that is still held.
        ++resolutions_;
        hosts_.push_back(host);
        gate_.notify_all();
        // The wait gives up the mutex, which lets the test call Set, HoldResolution and the
        // counters while the worker is stuck here. Either an open gate or an abort lets it
        // through.
        gate_.wait(lock, [this] { return !held_ || aborted_; });
        const auto it = net_.names.find(host);
        return it == net_.names.end() ? std::vector<std::string>() : it->second;
    }
    std::vector<std::string> InterfaceAddresses() override {
        std::lock_guard lock(mutex_);
        // Counted before the failure, so a query that throws is counted too.
        ++interfaceQueries_;
        if (net_.interfacesFail) {
            BOOST_THROW_EXCEPTION(NetworkMonitorException()
                                  << err_code(19) << err_msg("Could not GetAdaptersInfo"));
        }
        return net_.interfaces;
    }
    std::string RouteSourceAddress(const std::string& server) override {
        std::lock_guard lock(mutex_);
        const auto it = net_.routes.find(server);
        return it == net_.routes.end() ? std::string() : it->second;
    }
    bool IsPublicInterfaceUp() override {
        std::lock_guard lock(mutex_);
        return net_.publicUp;
    }
    void Abort() override {
        std::lock_guard lock(mutex_);
        // Stays set for the probe's lifetime: from here on HoldResolution(true) no longer holds a
        // resolution back.
        aborted_ = true;
        gate_.notify_all();
    }

private:
    // Guards the fields below. The one condition variable serves both directions, the worker
    // waiting for the gate and the test waiting for a resolution to begin, hence notify_all
    // throughout.
    std::mutex mutex_;
    std::condition_variable gate_;
    Net net_;
    bool held_ = false;
    bool aborted_ = false;
    int resolutions_ = 0;
    int interfaceQueries_ = 0;
    std::vector<std::string> hosts_;
};

// The usual office: the server at 192.0.2.10, reached from 198.51.100.7 on eth0.
FakeProbe::Net Office() {
    // The entries depend on each other: the name resolves to the key in routes, and that route's
    // source is one of the interface addresses. Tests break one link at a time to produce a
    // particular failure.
    FakeProbe::Net net;
    net.names["pbx.example"] = {"192.0.2.10"};
    net.interfaces = {"127.0.0.1", "198.51.100.7"};
    net.routes["192.0.2.10"] = "198.51.100.7";
    return net;
}

// The office with a second server, backup.example at 192.0.2.20, on the same route.
FakeProbe::Net OfficeWithBackup() {
    FakeProbe::Net net = Office();
    net.names["backup.example"] = {"192.0.2.20"};
    net.routes["192.0.2.20"] = "198.51.100.7";
    return net;
}

// Owns the loop, the monitor and the recorded signals. Members are destroyed in reverse order, so
// the connections go before the event list they write to, and the loop outlives the monitor. Keep
// that order when adding members.
class NetworkMonitorTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    // Ownership passes to the monitor through the unique_ptr below; this pointer is for scripting
    // the probe and must not be used once the monitor has been reset.
    FakeProbe* probe = new FakeProbe;
    std::unique_ptr<NetworkMonitor> monitor =
        std::make_unique<NetworkMonitor>(std::unique_ptr<INetworkProbe>(probe), 5000, 5000);
    // Signals in the order raised: "ip:<address>" and "state:<n>".
    std::vector<std::string> events;
    // The state is recorded as its number: in the expectations below "state:3" goes with Connected
    // and "state:2" with NoRouteToServer.
    boost::signals2::scoped_connection stateConnection = monitor->ConnectConnectionStateChanged(
        [this](const ConnectionState& s) { events.push_back("state:" + std::to_string(s)); });
    boost::signals2::scoped_connection ipConnection =
        monitor->ConnectIpChanged([this](const std::string& a) { events.push_back("ip:" + a); });

    // Counts reported checks. A check raises a state signal even when the state has not changed,
    // whereas the address signal may be missing, so state signals are the ones to count.
    std::size_t StateEvents() const {
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("state:", 0) == 0; });
    }
    // A point in the recording: events is the index where the later signals begin, states the
    // number of checks reported by then.
    struct Mark {
        std::size_t events;
        std::size_t states;
    };
    Mark Now() const { return {events.size(), StateEvents()}; }
    // Runs the loop until `count` checks after `mark` have been reported; returns their signals.
    // Take the mark before anything that can run the loop, or a quick result slips past it.
    std::vector<std::string> AwaitChecks(Mark mark, std::size_t count = 1) {
        // With a mark of {2, 1} and a count of 1, this waits for the second state signal and
        // returns the events from index 2 on. Signals beyond the requested count are returned as
        // well, so comparing the list exactly also catches a surplus report.
        EXPECT_TRUE(loop.RunUntil([&] { return StateEvents() >= mark.states + count; }, 10s));
        return std::vector<std::string>(events.begin() + mark.events, events.end());
    }
    void StartAndAwait(const FakeProbe::Net& net, const std::wstring& host = L"pbx.example") {
        probe->Set(net);
        const Mark mark = Now();
        monitor->Start(host);
        AwaitChecks(mark);
    }
    // One poll interval passes and its check is reported.
    std::vector<std::string> Poll(const FakeProbe::Net& net) {
        probe->Set(net);
        const Mark mark = Now();
        // The interval passes on the virtual clock, but the check itself runs on the worker
        // thread, so its report still has to be awaited.
        loop.AdvanceBy(5000ms);
        return AwaitChecks(mark);
    }
    // Starts on the office, then holds the next poll's check at the resolver with `net` set;
    // false when that check never reached the resolver.
    bool StartAndHoldThePoll(const FakeProbe::Net& net) {
        StartAndAwait(Office());
        // The gate must close before the clock moves, or the poll's check could slip through. The
        // start made resolution 1, so resolution 2 is the held poll.
        probe->HoldResolution(true);
        probe->Set(net);
        loop.AdvanceBy(5000ms);
        return probe->AwaitResolutions(2);
    }
    // Starts on backup.example while the held check waits, then lets that go: only the new
    // start's check is reported, and it resolved backup.example after the two pbx.example checks.
    void StartOnBackupPastTheHeldCheck() {
        const Mark mark = Now();
        monitor->Start(L"backup.example");
        probe->HoldResolution(false);
        // Had the held check been reported too, its signals would stand in this list and the
        // comparison would fail.
        EXPECT_EQ(AwaitChecks(mark), (std::vector<std::string>{"ip:198.51.100.7", "state:3"}));
        EXPECT_EQ(probe->ResolvedHosts(),
                  (std::vector<std::string>{"pbx.example", "pbx.example", "backup.example"}));
    }
    void ExpectPublished(ConnectionState state, const std::string& address) {
        EXPECT_EQ(monitor->GetConnectionState(), state);
        EXPECT_EQ(monitor->GetLocalAddress(), address);
    }
};

TEST_F(NetworkMonitorTest, CheckDecidesReachabilityAndLocalAddress) {
    struct Case {
        const char* what;
        FakeProbe::Net net;
        ConnectionState state;
        std::string address;
    };
    std::vector<Case> cases;
    cases.push_back({"route source is the local address", Office(), Connected, "198.51.100.7"});
    {
        auto net = Office();
        net.names["pbx.example"] = {"198.51.100.7"};
        cases.push_back({"server on this computer", net, Connected, "198.51.100.7"});
    }
    {
        auto net = Office();
        net.names["pbx.example"] = {"2001:db8::10"};
        net.interfaces.push_back("2001:db8::7");
        net.routes["2001:db8::10"] = "2001:db8::7";
        cases.push_back({"IPv6-only server", net, Connected, "2001:db8::7"});
    }
    {
        // The IPv6 address comes first in the list, so taking the first answer would give
        // 2001:db8::7 instead of the expected 198.51.100.7.
        auto net = Office();
        net.names["pbx.example"] = {"2001:db8::10", "192.0.2.10"};
        net.routes["2001:db8::10"] = "2001:db8::7";
        cases.push_back({"IPv4 preferred when both resolve", net, Connected, "198.51.100.7"});
    }
    {
        // The same unresolved name gives two states: whether the public interface is up decides
        // between blaming the name and reporting no connection.
        auto net = Office();
        net.names.clear();
        cases.push_back({"unresolved, internet up", net, ServerNameUnresolved, ""});
        net.publicUp = false;
        cases.push_back({"unresolved, internet down", net, NotConnected, ""});
    }
    {
        auto net = Office();
        net.routes.clear();
        cases.push_back({"no route", net, NoRouteToServer, ""});
        net.routes["192.0.2.10"] = "0.0.0.0";
        cases.push_back({"unspecified source", net, NotConnected, ""});
    }
    {
        auto net = Office();
        net.interfacesFail = true;
        cases.push_back({"interface list unreadable", net, NotConnected, ""});
    }
    // The cases share one monitor, and a new start judges afresh: "unresolved, internet up"
    // follows a connected case, yet its failure is published after a single check instead of being
    // held back.
    for (const auto& c : cases) {
        StartAndAwait(c.net);
        EXPECT_EQ(monitor->GetConnectionState(), c.state) << c.what;
        EXPECT_EQ(monitor->GetLocalAddress(), c.address) << c.what;
    }
}

TEST_F(NetworkMonitorTest, LoopbackServerIsConnectedWithoutAskingTheInterfaces) {
    auto net = Office();
    net.names["pbx.example"] = {"127.0.0.1"};
    // Makes an interface query throw, so the connected result as well as the query count shows
    // that none was made.
    net.interfacesFail = true;
    StartAndAwait(net);
    ExpectPublished(Connected, "127.0.0.1");
    EXPECT_EQ(probe->InterfaceQueries(), 0);
}

TEST_F(NetworkMonitorTest, StartChecksOnTheWorkerAndReportsThroughTheSignals) {
    probe->Set(Office());
    const Mark mark = Now();
    monitor->Start(L"pbx.example");
    // Start returns before a check has been reported; the old values stand until the loop runs.
    ExpectPublished(NotConnected, "");
    EXPECT_EQ(AwaitChecks(mark), (std::vector<std::string>{"ip:198.51.100.7", "state:3"}));
    ExpectPublished(Connected, "198.51.100.7");
}

// While connected, a first failure repeats the old address and state. The second failure in a row
// publishes the loss, with the emptied address ahead of the state.
TEST_F(NetworkMonitorTest, OneFailedCheckIsHeldBackAndTheSecondReportsTheLoss) {
    StartAndAwait(Office());
    auto down = Office();
    down.routes.clear();
    EXPECT_EQ(Poll(down), (std::vector<std::string>{"ip:198.51.100.7", "state:3"}));
    ExpectPublished(Connected, "198.51.100.7");
    EXPECT_EQ(Poll(down), (std::vector<std::string>{"ip:", "state:2"}));
    ExpectPublished(NoRouteToServer, "");
}

TEST_F(NetworkMonitorTest, ASuccessWhilePendingKeepsTheFirstAddress) {
    StartAndAwait(Office());
    auto down = Office();
    down.routes.clear();
    Poll(down);
    auto moved = Office();
    moved.interfaces.push_back("198.51.100.99");
    moved.routes["192.0.2.10"] = "198.51.100.99";
    Poll(moved);
    ExpectPublished(Connected, "198.51.100.7");
    EXPECT_EQ(Poll(moved), (std::vector<std::string>{"ip:198.51.100.7", "state:3"}));
    ExpectPublished(Connected, "198.51.100.7");
}

TEST_F(NetworkMonitorTest, LostAddressDisconnectsThenReconnectsWithTheNewOne) {
    StartAndAwait(Office());
    auto renewed = Office();
    renewed.interfaces = {"127.0.0.1", "198.51.100.8"};
    renewed.routes["192.0.2.10"] = "198.51.100.8";
    Poll(renewed);
    EXPECT_EQ(Poll(renewed), (std::vector<std::string>{"ip:", "state:0"}));
    EXPECT_EQ(Poll(renewed), (std::vector<std::string>{"ip:198.51.100.8", "state:3"}));
    ExpectPublished(Connected, "198.51.100.8");
}

// Holding back applies to a connection that would be lost. Without one, the first poll publishes
// the new reason, and no address signal comes because the address was already empty.
TEST_F(NetworkMonitorTest, FailuresWhileDisconnectedPublishEachNewState) {
    auto net = Office();
    net.names.clear();
    StartAndAwait(net);
    ExpectPublished(ServerNameUnresolved, "");
    auto noRoute = Office();
    noRoute.routes.clear();
    EXPECT_EQ(Poll(noRoute), (std::vector<std::string>{"state:2"}));
    ExpectPublished(NoRouteToServer, "");
}

// Unlike a missing route, the first unreadable interface list repeats the state alone, without the
// address.
TEST_F(NetworkMonitorTest, AnInterfaceErrorWhileConnectedCountsAsOneFailureWithoutIpChange) {
    StartAndAwait(Office());
    auto broken = Office();
    broken.interfacesFail = true;
    EXPECT_EQ(Poll(broken), (std::vector<std::string>{"state:3"}));
    // The loss clears the published address, and listeners learn of it.
    EXPECT_EQ(Poll(broken), (std::vector<std::string>{"ip:", "state:0"}));
}

// Resolution 1 belongs to the start and 2 is held at the gate while five more intervals pass.
// After the release a single further check runs, so the total is 3 and not 7.
TEST_F(NetworkMonitorTest, SlowChecksDoNotPileUp) {
    StartAndAwait(Office());
    probe->HoldResolution(true);
    const Mark mark = Now();
    loop.AdvanceBy(5000ms);
    ASSERT_TRUE(probe->AwaitResolutions(2));
    for (int i = 0; i < 5; ++i) loop.AdvanceBy(5000ms);
    probe->HoldResolution(false);
    AwaitChecks(mark, 2);
    EXPECT_EQ(probe->Resolutions(), 3);
}

TEST_F(NetworkMonitorTest, NetworkChangeTriggersACheckBeforeThePollInterval) {
    StartAndAwait(Office());
    auto down = Office();
    down.routes.clear();
    probe->Set(down);
    const Mark mark = Now();
    // The notification comes from a thread other than the loop's. The clock still reads zero at
    // the end, so the poll timer cannot have caused the check.
    std::thread([this] { monitor->NotifyNetworkChanged(); }).join();
    EXPECT_EQ(AwaitChecks(mark), (std::vector<std::string>{"ip:198.51.100.7", "state:3"}));
    EXPECT_EQ(loop.Now(), 0ms);
}

// The network set for the held check no longer resolves pbx.example, so its late result would be a
// failure if it were counted against the new start. The restart at the end shows that the latest
// host is the one kept.
TEST_F(NetworkMonitorTest, RestartDropsResultsOfChecksForTheOldStart) {
    auto other = OfficeWithBackup();
    other.names["pbx.example"].clear();
    ASSERT_TRUE(StartAndHoldThePoll(other));
    StartOnBackupPastTheHeldCheck();
    const Mark restarted = Now();
    monitor->Restart();
    AwaitChecks(restarted);
    EXPECT_EQ(probe->ResolvedHosts().back(), "backup.example");
}

TEST_F(NetworkMonitorTest, StartsInOneLoopTurnCostOneCheck) {
    probe->Set(Office());
    const Mark mark = Now();
    monitor->Start(L"pbx.example");
    monitor->Restart();
    monitor->Restart();
    EXPECT_EQ(AwaitChecks(mark), (std::vector<std::string>{"ip:198.51.100.7", "state:3"}));
    // Gives a surplus check's report the chance to arrive before the counts are compared.
    loop.RunPending();
    EXPECT_EQ(probe->Resolutions(), 1);
    EXPECT_EQ(StateEvents(), 1u);
}

// The helper compares the complete list of resolved hosts, so a lookup of stale.example would fail
// it even if its result were dropped.
TEST_F(NetworkMonitorTest, ACheckQueuedBeforeARestartNeverRuns) {
    ASSERT_TRUE(StartAndHoldThePoll(OfficeWithBackup()));
    // A start in its own loop turn queues its check behind the one held at the resolver.
    monitor->Start(L"stale.example");
    loop.RunPending();
    StartOnBackupPastTheHeldCheck();
}

TEST_F(NetworkMonitorTest, DestructionDuringAStuckResolutionReturns) {
    StartAndAwait(Office());
    probe->HoldResolution(true);
    loop.AdvanceBy(5000ms);
    ASSERT_TRUE(probe->AwaitResolutions(2));
    // The test leaves the gate closed, so the probe's Abort is the one way for the stuck
    // resolution to end. Running the loop afterwards would expose a report still queued; the count
    // stays at the start's single one.
    monitor.reset();
    loop.RunPending();
    EXPECT_EQ(StateEvents(), 1u);
}

}  // namespace
