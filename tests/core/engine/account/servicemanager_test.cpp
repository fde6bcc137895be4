/*
 * Tests how a ServiceManager starts, stops, restarts and forces down the objects it tracks, using
 * fake services that report their stop at a chosen moment. A stop asks the tracked objects in
 * turn, waits for their reports and then raises the manager's own stopped signal from the event
 * loop, not from inside Stop. Time is virtual, so tests move the loop by exact steps to reach a
 * deferred report, a restart's rest or a stop time-out. Services and listeners write to one shared
 * log, which shows the order of events.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/account/servicemanagerexception.h"
#include "engine/core/forceexception.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

using Log = std::vector<std::string>;

// A service that writes what is asked of it into a shared log, and reports its stop as the test
// chooses: inside Stop(), when the test says so, never, or (like a service that always stops at
// once) without handing out a stopped signal at all.
class FakeService final : public mdl::IService {
public:
    enum class Report { kInsideStop, kOnDemand, kNever, kNoSignal };

    FakeService(std::string name, Log& log, Report report = Report::kInsideStop)
        : name_(std::move(name)), log_(log), report_(report) {}

    void Start() override {
        started_ = true;
        log_.push_back(name_ + ".Start");
    }
    bool IsStarted() const override { return started_; }
    void Stop() override {
        started_ = false;
        log_.push_back(name_ + ".Stop");
        if (report_ == Report::kInsideStop) stopped_();
    }
    void ForceStop() override {
        started_ = false;
        log_.push_back(name_ + ".ForceStop");
        // Thrown after the entry is logged, so a refusal still shows that the service was asked.
        if (throwOnForce) throw mdl::ForceException();
    }
    Connection ConnectOnStopped(std::function<void()> slot) override {
        // An empty connection tells the manager that no report will follow, so it counts the
        // service as stopped once Stop has been called.
        if (report_ == Report::kNoSignal) return {};
        return std::make_shared<boost::signals2::scoped_connection>(
            stopped_.connect(std::move(slot)));
    }

    // Usable whatever the report mode, so a test can also make a kNever service report late.
    void ReportStopped() { stopped_(); }

    bool throwOnForce = false;

private:
    std::string name_;
    Log& log_;
    Report report_;
    bool started_ = false;
    boost::signals2::signal<void()> stopped_;
};

// A manager with work of its own: its stop tracks a subscription that ends later, and it
// notes which tracked objects it has been told about.
class SubscribingManager final : public Network::ServiceManager {
public:
    SubscribingManager(Log& log, FakeService& subscription) : log_(log), sub_(subscription) {}

protected:
    void DoStart() override { log_.push_back("manager.DoStart"); }
    void DoStop() override {
        log_.push_back("manager.DoStop");
        // Added while the stop is under way and still stopped by it: DoStop runs before the
        // tracked objects are asked, so the log reads manager.DoStop, then sub.Stop.
        AddStoppable(sub_);
    }
    void OnStoppableStopped(mdl::IStoppable& stoppable) override {
        log_.push_back(&stoppable == &sub_ ? "manager.forgets sub" : "manager.forgets other");
    }

private:
    Log& log_;
    FakeService& sub_;
};

struct ServiceManagerTest : ::testing::Test {
    testsupport::VirtualEventLoop loop;
    Log log;
    int stopped = 0;

    // The caller must keep the returned connection; dropping it would end the listener, and the
    // count would stay at 0.
    mdl::IStoppable::Connection Watch(Network::ServiceManager& manager) {
        return manager.ConnectOnStopped([this] {
            ++stopped;
            log.push_back("stopped signal");
        });
    }
};

TEST_F(ServiceManagerTest, StopWithNothingTrackedReportsOnALaterTurnAndOnlyOnce) {
    Network::ServiceManager manager;
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    EXPECT_EQ(stopped, 0) << "reported inside Stop()";
    // A second Stop while the first is still to be reported must not queue another report.
    manager.Stop();
    loop.AdvanceBy(9ms);
    EXPECT_EQ(stopped, 0) << "a 0 ms timer runs after 10 ms";
    loop.AdvanceBy(1ms);
    EXPECT_EQ(stopped, 1);
    loop.AdvanceBy(1s);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ServiceManagerTest, StopOnAStoppedManagerReportsNothing) {
    Network::ServiceManager manager;
    auto connection = Watch(manager);
    manager.Stop();
    loop.AdvanceBy(1s);
    EXPECT_EQ(stopped, 0);
}

TEST_F(ServiceManagerTest, StartAgainBeforeTheDeferredReportCancelsIt) {
    Network::ServiceManager manager;
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    // The start withdraws the report of the stop before it; a listener told now would take a
    // running manager for a stopped one.
    manager.Start();
    loop.AdvanceBy(1s);
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(manager.IsStarted());
}

TEST_F(ServiceManagerTest, ChildrenStartAndStopInOrderAndTheStopWaitsForTheLastReport) {
    FakeService a("A", log), b("B", log, FakeService::Report::kOnDemand);
    Network::ServiceManager manager;
    manager.AddService(&a);
    manager.AddService(&b);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    // A whole second brings no stopped signal: the first service reported inside its Stop, but the
    // second has yet to report.
    loop.AdvanceBy(1s);
    EXPECT_EQ(log, (Log{"A.Start", "B.Start", "A.Stop", "B.Stop"}));
    b.ReportStopped();
    EXPECT_EQ(stopped, 0) << "the report is deferred to the loop";
    loop.AdvanceBy(10ms);
    EXPECT_EQ(stopped, 1);
}

// An object's report is handed on once the turn it came in is over, with no time passing: a
// call let go waits on nothing.
TEST_F(ServiceManagerTest, AStoppedObjectsReportReachesTheManagerOnTheNextTurn) {
    FakeService sub("S", log, FakeService::Report::kOnDemand);
    Network::ServiceManager manager;
    manager.AddStoppable(sub);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    sub.ReportStopped();
    EXPECT_EQ(stopped, 0) << "reported inside the object's own signal";
    // Moves no time, so a report that depended on the 10 ms timer, as when nothing is tracked,
    // would not arrive here.
    loop.RunPending();
    EXPECT_EQ(stopped, 1);
}

TEST_F(ServiceManagerTest, AnObjectTrackedTwiceIsWaitedForTwice) {
    FakeService sub("S", log, FakeService::Report::kOnDemand);
    Network::ServiceManager manager;
    manager.AddStoppable(sub);
    manager.AddStoppable(sub);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    // Each entry asks for its own stop, hence two Stop calls on one object, yet the manager's
    // signal comes only once.
    EXPECT_EQ(log, (Log{"S.Stop", "S.Stop"}));
    sub.ReportStopped();  // one report reaches both entries
    loop.AdvanceBy(10ms);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ServiceManagerTest, SharedStoppablesAreKeptAliveWhileTracked) {
    auto sub = std::make_shared<FakeService>("S", log, FakeService::Report::kOnDemand);
    std::weak_ptr<FakeService> watch = sub;
    Network::ServiceManager manager;
    // The move leaves the manager as the only owner, so the weak pointer shows exactly when the
    // manager lets go.
    manager.AddStoppable(std::move(sub));
    manager.Start();
    manager.Stop();
    ASSERT_FALSE(watch.expired());
    // lock() holds the service until the end of the statement, so it can't be destroyed while its
    // own signal is running.
    watch.lock()->ReportStopped();
    loop.AdvanceBy(10ms);
    EXPECT_TRUE(watch.expired()) << "released once it reported";
}

TEST_F(ServiceManagerTest, AServiceWithoutAStoppedSignalCountsAsStoppedAtOnce) {
    FakeService quick("Q", log, FakeService::Report::kNoSignal);
    Network::ServiceManager manager;
    manager.AddService(&quick);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    loop.AdvanceBy(10ms);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ServiceManagerTest, WorkTrackedInDoStopIsStoppedAndWaitedFor) {
    FakeService sub("sub", log, FakeService::Report::kOnDemand);
    SubscribingManager manager(log, sub);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    loop.AdvanceBy(1s);
    EXPECT_EQ(stopped, 0);
    sub.ReportStopped();
    loop.AdvanceBy(10ms);
    EXPECT_EQ(log, (Log{"manager.DoStart", "manager.DoStop", "sub.Stop", "manager.forgets sub",
                        "stopped signal"}));
}

TEST_F(ServiceManagerTest, AnObjectEndingWhileStartedIsOnlyForgotten) {
    FakeService sub("sub", log, FakeService::Report::kOnDemand);
    SubscribingManager manager(log, sub);
    auto connection = Watch(manager);
    manager.AddStoppable(sub);
    manager.Start();
    sub.ReportStopped();
    loop.AdvanceBy(1s);
    // The object ended by itself while the manager was running, so there is no stop of the manager
    // to report.
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(log.back(), "manager.forgets sub");
}

TEST_F(ServiceManagerTest, NestedManagersStopInsideOut) {
    FakeService call("call", log, FakeService::Report::kOnDemand);
    FakeService presence("presence", log);
    // Declared after the services, and inner before outer, so each manager is destroyed before the
    // objects it was given.
    Network::ServiceManager inner, outer;
    inner.AddService(&presence);
    outer.AddService(&inner);
    outer.AddService(&call);
    // Only outer is watched; inner counts as one more tracked object, and its stop adds no entry
    // of its own to the log.
    auto connection = Watch(outer);
    outer.Start();
    outer.Stop();
    loop.AdvanceBy(1s);
    EXPECT_EQ(stopped, 0) << "the call has not ended yet";
    call.ReportStopped();
    loop.AdvanceBy(10ms);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(inner.IsStarted());
    EXPECT_EQ(
        log, (Log{"presence.Start", "call.Start", "presence.Stop", "call.Stop", "stopped signal"}));
}

TEST_F(ServiceManagerTest, ForceStopTearsDownAtOnceAndReportsNothing) {
    FakeService a("A", log, FakeService::Report::kNever), b("B", log, FakeService::Report::kNever);
    Network::ServiceManager manager;
    manager.AddService(&a);
    manager.AddService(&b);
    auto connection = Watch(manager);
    manager.Start();
    manager.ForceStop();
    EXPECT_FALSE(manager.IsStarted());
    // The manager is already stopped, so this asks nobody again, and the minute that follows shows
    // that no time-out is left running.
    manager.Stop();
    loop.AdvanceBy(1min);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(log, (Log{"A.Start", "B.Start", "A.ForceStop", "B.ForceStop"}));
}

TEST_F(ServiceManagerTest, ForceStopPassesAnObjectsRefusalOn) {
    FakeService a("A", log), b("B", log);
    a.throwOnForce = true;
    Network::ServiceManager manager;
    manager.AddService(&a);
    manager.AddService(&b);
    manager.Start();
    // Called directly, ForceStop lets the first refusal out and leaves the objects after it
    // unasked. The stop time-out differs: there a service that refuses is passed over and the stop
    // is still reported.
    EXPECT_THROW(manager.ForceStop(), mdl::ForceException);
    EXPECT_EQ(log.back(), "A.ForceStop") << "B was not reached";
}

TEST_F(ServiceManagerTest, AnObjectThatNeverReportsIsForcedAfterTheStopTimeOut) {
    FakeService silent("silent", log, FakeService::Report::kNever);
    FakeService stubborn("stubborn", log, FakeService::Report::kNever);
    stubborn.throwOnForce = true;
    FakeService polite("polite", log);
    Network::ServiceManager manager(5s);
    manager.AddService(&silent);
    manager.AddService(&stubborn);
    manager.AddService(&polite);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    loop.AdvanceBy(4999ms);
    EXPECT_EQ(stopped, 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(stopped, 1) << "sign-out and exit must not hang on a silent service";
    // polite has already reported, so it is not forced. The refusal of stubborn does not hold back
    // the stopped signal, which follows as soon as 4999 + 1 ms reach the 5 s limit.
    EXPECT_EQ(log,
              (Log{"silent.Start", "stubborn.Start", "polite.Start", "silent.Stop", "stubborn.Stop",
                   "polite.Stop", "silent.ForceStop", "stubborn.ForceStop", "stopped signal"}));
    silent.ReportStopped();  // a late report changes nothing
    loop.AdvanceBy(1min);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ServiceManagerTest, TheStopTimeOutIsCancelledWhenEverythingReportsInTime) {
    FakeService slow("slow", log, FakeService::Report::kOnDemand);
    Network::ServiceManager manager(5s);
    manager.AddService(&slow);
    auto connection = Watch(manager);
    manager.Start();
    manager.Stop();
    loop.AdvanceBy(4s);
    slow.ReportStopped();
    // The report came at 4 s; a minute more carries the loop well past the 5 s mark, where a
    // time-out still running would force the service.
    loop.AdvanceBy(1min);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(log.back(), "stopped signal") << "no forced stop after a timely report";
}

TEST_F(ServiceManagerTest, RestartOnAStoppedManagerDoesNothing) {
    FakeService a("A", log);
    Network::ServiceManager manager;
    manager.AddService(&a);
    // The manager was never started, so a restart neither stops nor starts the child, and asking
    // for one is not an error.
    EXPECT_NO_THROW(manager.RestartService(a));
    manager.RestartAllServices();
    loop.AdvanceBy(1s);
    EXPECT_TRUE(log.empty());
}

TEST_F(ServiceManagerTest, RestartOfAServiceThatIsNotAChildThrows) {
    FakeService a("A", log), stranger("X", log);
    Network::ServiceManager manager;
    manager.AddService(&a);
    manager.Start();
    EXPECT_THROW(manager.RestartService(stranger), Network::ServiceManagerException);
}

TEST_F(ServiceManagerTest, ARestartedServiceStartsAgainAfterItsRestAndIsTrackedAnew) {
    FakeService a("A", log, FakeService::Report::kOnDemand), b("B", log);
    Network::ServiceManager manager;
    manager.AddService(&a);
    manager.AddService(&b);
    auto connection = Watch(manager);
    manager.Start();
    manager.RestartService(a);
    loop.AdvanceBy(1s);
    EXPECT_EQ(log.back(), "A.Stop") << "waits for the report";
    a.ReportStopped();
    // The rest of 100 ms counts from the report, not from the stop request a second earlier: after
    // 99 ms nothing has started, and 1 ms more brings the start.
    loop.AdvanceBy(99ms);
    EXPECT_EQ(log.back(), "A.Stop");
    loop.AdvanceBy(1ms);
    EXPECT_EQ(log.back(), "A.Start");
    log.clear();
    manager.Stop();
    // Entries are asked in the order of their ids. The restart gave A an id after B's, so the
    // order of the first start, A then B, is turned round.
    EXPECT_EQ(log, (Log{"B.Stop", "A.Stop"})) << "one entry for A, under its new, later id";
    a.ReportStopped();
    loop.AdvanceBy(10ms);
    EXPECT_EQ(stopped, 1);
}

TEST_F(ServiceManagerTest, StopCancelsAPendingRestart) {
    FakeService a("A", log);
    Network::ServiceManager manager;
    manager.AddService(&a);
    auto connection = Watch(manager);
    manager.Start();
    manager.RestartAllServices();
    manager.Stop();
    loop.AdvanceBy(1s);
    // The restart's stop report is still on its way, so the manager's stop asks A once more;
    // what matters is that A is not started again.
    EXPECT_EQ(log, (Log{"A.Start", "A.Stop", "A.Stop", "stopped signal"}));
}

TEST_F(ServiceManagerTest, ForceStopCancelsAPendingRestart) {
    FakeService a("A", log);
    Network::ServiceManager manager;
    manager.AddService(&a);
    manager.Start();
    manager.RestartService(a);
    loop.AdvanceBy(10ms);  // A has reported; its new start is 100 ms away
    // A has reported and is no longer tracked, so it is not asked again and the log gets no
    // A.ForceStop; the waiting start is all there is to cancel.
    manager.ForceStop();
    loop.AdvanceBy(1s);
    EXPECT_EQ(log, (Log{"A.Start", "A.Stop"})) << "A stays stopped";
    EXPECT_FALSE(a.IsStarted());
}

TEST_F(ServiceManagerTest, AListenerMayDestroyTheManager) {
    auto manager = std::make_unique<Network::ServiceManager>();
    FakeService a("A", log);
    manager->AddService(&a);
    // The manager is deleted from inside its own signal, so its code must touch no member once
    // that signal has been raised. The connection kept by the test outlives the signal, which
    // boost connections allow.
    auto connection = manager->ConnectOnStopped([&] { manager.reset(); });
    manager->Start();
    manager->Stop();
    loop.AdvanceBy(10ms);
    EXPECT_EQ(manager, nullptr);
}

}  // namespace
