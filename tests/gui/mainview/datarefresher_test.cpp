/*
 * Tests the state machine that re-fetches an account's server data, by running it against fake
 * managers and a virtual clock. One recorder object stands in for five manager interfaces, so
 * requests made through different interfaces land in a single ordered list. The fixture plugs that
 * recorder into the services before it starts the machine; a test then posts events, raises
 * signals or advances the clock, and compares the drained list with the expected lines. The first
 * test covers when a refresh happens, the second which requests it consists of. The list is
 * emptied on reading, so each check sees just what happened since the previous one.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include "engine/core/icallcontrolmanager.h"
#include "engine/core/icallroutingmanager.h"
#include "engine/core/idiversionmanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/ishortcutmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/virtualeventloop.h"
#include "views/applicationdatarefresherfsm.h"

namespace {

using namespace std::chrono_literals;

// The account's data managers as one recorder: each request becomes a line naming it and its
// values, in order.
class RecordingManagers final : public mdl::callrouting::ICallRoutingManager,
                                public mdl::diversion::IDiversionManager,
                                public mdl::presence::IShortcutManager,
                                public mdl::callcontrol::ICallControlManager,
                                public mdl::presence::IPersonalPresenceManager {
public:
    using PresenceConnection = mdl::presence::IPersonalPresenceManager::Connection;
    using Shared = std::shared_ptr<boost::signals2::scoped_connection>;
    using RoutingSlot = mdl::callrouting::ICallRoutingManager::StatusSlot;

    // Routing: the set status is how the manager asks for the current target again.
    Shared ConnectSetCurrentCallRoutingStatus(RoutingSlot slot) override {
        // The slot stays connected for as long as a copy of the returned pointer lives; when the
        // last copy goes, scoped_connection disconnects it and later status changes no longer
        // reach the caller.
        return std::make_shared<boost::signals2::scoped_connection>(setStatus.connect(slot));
    }
    void FetchCallRoutingTargets(const std::wstring& s, const std::wstring& d,
                                 const std::wstring& u, const std::wstring& t) override {
        Record(L"line", s, d, u, t);
    }
    void FetchCurrentCallRouting(const std::wstring& s, const std::wstring& d,
                                 const std::wstring& u, const std::wstring& t) override {
        Record(L"line-status", s, d, u, t);
    }
    // The slot is dropped and a null pointer returned, so a status or result of the target list
    // can't come back through this recorder. The tests look at requests going out, not at answers.
    Shared ConnectCallRoutingTargetsStatus(RoutingSlot) override { return {}; }
    Shared ConnectCallRoutingTargetsChanged(std::function<void(const Entries&)>) override {
        return {};
    }
    mdl::callrouting::RequestStatus GetCallRoutingTargetsStatus() const override { return {}; }
    const Entries& GetCallRoutingTargets() const override { return noTargets; }
    Shared ConnectCurrentCallRoutingStatus(RoutingSlot) override { return {}; }
    Shared ConnectCurrentCallRoutingChanged(std::function<void(const EntryPtr&)>) override {
        return {};
    }
    mdl::callrouting::RequestStatus GetCurrentCallRoutingStatus() const override { return {}; }
    EntryPtr GetCurrentCallRouting() const override { return nullptr; }
    mdl::callrouting::RequestStatus GetSetCurrentCallRoutingStatus() const override { return {}; }
    // Does nothing and raises no status. Tests play the course of such a change through
    // PendSetCurrent and CompleteSetCurrent instead.
    void SetCurrentCallRouting(const std::wstring&, const std::wstring&, const std::wstring&,
                               const std::wstring&, const EntryPtr&) override {}

    void FetchDiversionNumber(const std::wstring& s, const std::wstring& d, const std::wstring& u,
                              const std::wstring& t) override {
        Record(L"diversion", s, d, u, t);
    }
    Shared ConnectFetchStatus(mdl::diversion::IDiversionManager::StatusSlot) override { return {}; }
    mdl::diversion::RequestStatus GetFetchStatus() const override { return {}; }
    std::wstring GetDiversionNumber() const override { return {}; }
    Shared ConnectSetStatus(mdl::diversion::IDiversionManager::StatusSlot) override { return {}; }
    mdl::diversion::RequestStatus GetSetStatus() const override { return {}; }
    void SetDiversionNumber(const std::wstring&, const std::wstring&, const std::wstring&,
                            const std::wstring&, const std::wstring&, bool) override {}
    Shared ConnectDiversionNumberChanged(std::function<void(std::wstring)>) override { return {}; }

    // Answers inside the call: the slot runs before the function returns, so the caller gets its
    // result before it has the returned pointer, which is null. The request has no values to
    // record, hence the bare word.
    Shared GetShortcuts(ShortcutsSlot slot) override {
        requests.push_back(L"shortcuts");
        slot(200, {});
        return {};
    }
    Shared CreateShortcut(ShortcutPtr, ShortcutSlot) override { return {}; }
    Shared UpdateShortcut(ShortcutPtr, ShortcutSlot) override { return {}; }
    Shared GetShortcut(const std::wstring&, ShortcutSlot) override { return {}; }
    const ShortcutList& GetCachedShortcuts() override { return noShortcuts; }
    Shared DeleteShortcut(const std::wstring&, ShortcutSlot) override { return {}; }
    boost::posix_time::ptime CalculateEndTime(long) override { return {}; }

    // The set request of the caller identity has completed.
    void CompleteSetCurrent() {
        setStatus(mdl::callrouting::REQUEST_COMPLETED, mdl::callrouting::OperationResult{0, 200});
    }
    // Signals call their slots synchronously, so whatever a connected slot requests directly is
    // already recorded when this returns. The result is left at its default because the change is
    // still under way.
    void PendSetCurrent() { setStatus(mdl::callrouting::REQUEST_PENDING, {}); }

    // The case that switches call control on expects a devices request even though this answers
    // false, so that request must not be made to depend on this answer.
    bool SupportsCallControl(const std::wstring&) const override { return false; }
    std::wstring GetSelectedDeviceType() const override { return L"none"; }
    void SetSelectedDeviceType(const std::wstring&) override {}
    const mdl::callcontrol::ICallControlManager::Devices& GetRegisteredDeviceList() const override {
        return noDevices;
    }
    // A default-constructed connection belongs to no slot; disconnecting it is harmless.
    boost::signals2::connection ConnectGetRegisteredDevicesStatus(
        mdl::callcontrol::ICallControlManager::StatusSlot) override {
        return {};
    }
    void GetRegisteredDevices(const std::wstring& s, const std::wstring& d, const std::wstring& u,
                              const std::wstring& t) override {
        Record(L"devices", s, d, u, t);
    }
    // This and ConnectPresenceChanged connect for real, unlike the other presence connectors
    // below, because the tests raise these two signals to provoke a refresh.
    PresenceConnection ConnectPublishResult(std::function<void()> slot) override {
        return published.connect(slot);
    }
    PresenceConnection ConnectPresenceChanged(std::function<void()> slot) override {
        return presenceChanged.connect(slot);
    }
    // The refresher only listens to the own presence; it never sets or reads it.
    void SetPresence(const std::wstring&, mdl::presence::Availability, bool,
                     const boost::posix_time::ptime&, bool) override {}
    void SetActivity(const std::wstring&, const std::wstring&) override {}
    void SetActivityUntilNextWorkingDay(const std::wstring&, bool) override {}
    void SetRole(const std::wstring&) override {}
    void SetNote(const std::wstring&) override {}
    void PublishPresence(const std::wstring&, const std::wstring&, const std::wstring&,
                         const std::wstring&) override {}
    mdl::presence::CurrentActivity GetActivity() const override { return {}; }
    mdl::presence::Availability GetAvailability() const override { return {}; }
    std::wstring GetRole() const override { return {}; }
    std::wstring GetNote() const override { return {}; }
    std::wstring GetCard() const override { return {}; }
    bool IsEndTimePassed() const override { return false; }
    const std::wstring& GetEndTime() const override { return noEnd; }
    std::vector<mdl::presence::IdName> GetRoles() const override { return {}; }
    std::vector<mdl::presence::IdName> GetActivities() const override { return {}; }
    PresenceConnection ConnectSetPresenceResult(std::function<void(long)>) override { return {}; }
    PresenceConnection ConnectCardChanged(std::function<void(const std::wstring&)>) override {
        return {};
    }
    PresenceConnection ConnectPublicationTerminated(std::function<void(long)>) override {
        return {};
    }
    PresenceConnection ConnectSubscriptionEnded(std::function<void(long)>) override { return {}; }

    // The requests since the last call, then none.
    std::vector<std::wstring> Take() { return std::exchange(requests, {}); }

    // Public so that a test step can raise them directly, as if the presence manager had reported
    // a change.
    boost::signals2::signal<void()> published, presenceChanged;

private:
    void Record(const std::wstring& what, const std::wstring& s, const std::wstring& d,
                const std::wstring& u, const std::wstring& t) {
        requests.push_back(what + L" " + s + L" " + d + L" " + u + L" " + t);
    }
    // Shared by all the interfaces, which is what makes the order between, say, a diversion
    // request and a shortcuts request checkable.
    std::vector<std::wstring> requests;
    boost::signals2::signal<void(mdl::callrouting::RequestStatus,
                                 const mdl::callrouting::OperationResult&)>
        setStatus;
    // These empty constants back the getters that return references: a temporary would be gone by
    // the time the caller reads it, while these live as long as the recorder.
    const std::wstring noEnd;
    const Entries noTargets;
    const mdl::callcontrol::ICallControlManager::Devices noDevices;
    const ShortcutList noShortcuts;
};

// Public: the steps of the case tables reach into it.
class DataRefresherTest : public testing::Test {
public:
    // The machine is a member and so already exists when this body runs, but it isn't started
    // until the last line. The managers, ticket, address and configuration must be in place before
    // Start.
    DataRefresherTest() {
        services.callRouting = &managers;
        services.diversion = &managers;
        services.shortcuts = &managers;
        services.callControl = &managers;
        services.ownPresence = &managers;
        services.callsTicket = L"T1";
        mdl::SettingsChangeSet(*services.settings, 0).SetString(L"/server/address", L"https://lab");
        // The two features select the optional requests: "outboundCallerId" brings the line-status
        // and line requests, "diversion" the diversion request. Without them a refresh would
        // shrink to the shortcuts and no longer match kRefresh.
        services.remote = std::make_shared<mdl::RemoteSettings>(
            viewtest::ConfigurationDocument(0, 0, {}, {"outboundCallerId", "diversion"}));
        fsm.Start();
    }

    // The account event goes first, so the services have been told of the registration by the time
    // the machine handles EvSignedIn. SignOut keeps the same order.
    void SignIn() {
        services.FireAccountEvent(mdl::UserAccountEvent::kRegistered);
        fsm.Post(gui::EvSignedIn());
    }
    void SignOut() {
        services.FireAccountEvent(mdl::UserAccountEvent::kIdle);
        fsm.Post(gui::EvSignedOut());
    }

    // Declaration order matters: members are destroyed in reverse, so the machine goes first,
    // while the managers, services and loop it works with still exist.
    testsupport::VirtualEventLoop loop;
    viewtest::TestViewServices services;
    RecordingManagers managers;
    gui::ApplicationDataRefresherFsm fsm{services};
};

// One full refresh under the fixture's configuration, in the order the machine must issue it. Each
// line holds the address, domain, user and ticket; there is no devices line because this test
// doesn't switch call control on.
const std::vector<std::wstring> kRefresh = {
    L"line-status https://lab lab.test alice T1", L"line https://lab lab.test alice T1",
    L"diversion https://lab lab.test alice T1", L"shortcuts"};

TEST_F(DataRefresherTest, RefreshesWhileActiveAndSignedInAndEveryMinute) {
    using Step = std::function<void(DataRefresherTest&)>;
    // Wraps an event of any type into a Step, so that events, clock advances and signals can share
    // one table. The event is captured by value because the step runs long after this call has
    // returned.
    auto post = [](auto event) {
        return Step([event](DataRefresherTest& t) { t.fsm.Post(event); });
    };
    auto advance = [](std::chrono::milliseconds d) {
        return Step([d](DataRefresherTest& t) { t.loop.AdvanceBy(d); });
    };
    const Step signIn = [](DataRefresherTest& t) { t.SignIn(); };
    const Step signOut = [](DataRefresherTest& t) { t.SignOut(); };
    const Step presence = [](DataRefresherTest& t) { t.managers.presenceChanged(); };
    const Step published = [](DataRefresherTest& t) { t.managers.published(); };
    // What must hold right after one step: the state's name and how many complete refreshes that
    // step alone caused, not a running total.
    struct Expect {
        Step step;
        const char* state;
        size_t refreshes;
    };
    // The minute counts from the latest refresh, not from the activation. In the configuration
    // case the activation refreshes at 0 s and the update at 30 s; 59 s later, at 89 s, nothing
    // has come, so the tick due at 60 s was dropped, and the next one arrives at 90 s. In the
    // signed-out case 300 s pass silently, yet the presence change refreshes and also starts the
    // minute again, so 60 s later a tick follows.
    const struct {
        const char* name;
        std::vector<Expect> steps;
    } cases[] = {
        {"activated signed out, then a sign-in and its ticks",
         {{post(gui::EvActivated()), "Active", 0},
          {advance(120s), "Active", 0},
          {signIn, "Active", 1},
          {advance(59s), "Active", 0},
          {advance(1s), "Active", 1},
          {advance(60s), "Active", 1}}},
        {"a sign-in while inactive waits for the activation",
         {{signIn, "Inactive", 0},
          {post(gui::EvActivated()), "Active", 1},
          {post(gui::EvDeactivated()), "Inactive", 0},
          {advance(180s), "Inactive", 0},
          {post(gui::EvActivated()), "Active", 1}}},
        {"a configuration refreshes only while active and restarts the minute",
         {{post(gui::EvRemoteSettingsUpdated()), "Inactive", 0},
          {signIn, "Inactive", 0},
          {post(gui::EvActivated()), "Active", 1},
          {advance(30s), "Active", 0},
          {post(gui::EvRemoteSettingsUpdated()), "Active", 1},
          {advance(59s), "Active", 0},
          {advance(1s), "Active", 1}}},
        {"signed out the ticks stop but the own presence still refreshes",
         {{signIn, "Inactive", 0},
          {post(gui::EvActivated()), "Active", 1},
          {signOut, "Active", 0},
          {advance(300s), "Active", 0},
          {presence, "Active", 1},
          {advance(60s), "Active", 1},
          {published, "Active", 1}}},
        {"disabled for good",
         {{post(gui::EvDisable()), "Disabled", 0},
          {post(gui::EvActivated()), "Disabled", 0},
          {signIn, "Disabled", 0},
          {post(gui::EvRemoteSettingsUpdated()), "Disabled", 0},
          {advance(120s), "Disabled", 0}}},
        {"disabled while active",
         {{signIn, "Inactive", 0},
          {post(gui::EvActivated()), "Active", 1},
          {post(gui::EvDisable()), "Disabled", 0},
          {presence, "Disabled", 0},
          {advance(120s), "Disabled", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so each begins by restarting the machine, which also gets
        // it out of Disabled, and by putting the account back to idle. The virtual clock isn't
        // reset; the steps work because they advance it by relative amounts.
        fsm.terminate();
        services.FireAccountEvent(mdl::UserAccountEvent::kIdle);
        fsm.Start();
        // Discards whatever the previous case or the restart recorded, so that step 0 is judged on
        // its own requests.
        managers.Take();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].step(*this);
            // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
            EXPECT_STREQ(fsm.GetStateName(), c.steps[i].state) << "step " << i;
            std::vector<std::wstring> expected;
            // Repeats the whole sequence once per expected refresh. Zero leaves the list empty, so
            // a step that should stay silent fails on a single stray request.
            for (size_t n = 0; n < c.steps[i].refreshes; ++n)
                expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
            EXPECT_EQ(managers.Take(), expected) << "step " << i;
        }
    }
}

TEST_F(DataRefresherTest, TheConfigurationAndSettingsChooseTheRequests) {
    // The shortcuts are requested in every case. The others depend on the configuration or a
    // setting and have a fixed place: diversion before the shortcuts, devices after them.
    const struct {
        const char* name;
        std::vector<std::string> features;
        bool callControl;
        std::vector<std::wstring> requests;
    } cases[] = {
        {"no feature", {}, false, {L"shortcuts"}},
        {"activity diversion",
         {"activityDiversion"},
         false,
         {L"diversion https://lab lab.test alice T1", L"shortcuts"}},
        {"call control", {}, true, {L"shortcuts", L"devices https://lab lab.test alice T1"}},
    };
    // Signing in while inactive requests nothing by itself, so each activation below yields
    // exactly one refresh.
    SignIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in every case, 0 as well as 1, so no case depends on what an earlier one left.
        // The last case leaves it at 1, which is why the placeholder check further down expects a
        // devices line.
        mdl::SettingsChangeSet(*services.settings, 0)
            .SetInt(L"/general/enable-call-control", c.callControl ? 1 : 0);
        // Replaced while the machine is inactive; the following activation has to work with the
        // new document rather than one kept from an earlier refresh.
        services.remote = std::make_shared<mdl::RemoteSettings>(
            viewtest::ConfigurationDocument(0, 0, {}, c.features));
        fsm.Post(gui::EvActivated());
        EXPECT_EQ(managers.Take(), c.requests);
        // Back to inactive, so that the next EvActivated is a real change of state and refreshes
        // again.
        fsm.Post(gui::EvDeactivated());
    }

    // Without a configuration the placeholders stand in for the user and the domain.
    services.remote = std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><features><feature><name>outboundCallerId</name>"
        "<enabled>true</enabled></feature></features></user-settings></user-info>");
    // An empty ticket doesn't hold the requests back; they go out with an empty last value.
    services.callsTicket.clear();
    fsm.Post(gui::EvActivated());
    EXPECT_EQ(managers.Take(), (std::vector<std::wstring>{
                                   L"line-status https://lab unprovisioned.invalid unknown ",
                                   L"line https://lab unprovisioned.invalid unknown ", L"shortcuts",
                                   L"devices https://lab unprovisioned.invalid unknown "}));

    // A completed change of the caller identity asks for the line status alone, feature or not;
    // the change being sent asks for nothing.
    services.remote = std::make_shared<mdl::RemoteSettings>();
    // The machine is still active from the step above, which it must be for the completed change
    // to have an effect.
    managers.PendSetCurrent();
    EXPECT_TRUE(managers.Take().empty());
    managers.CompleteSetCurrent();
    EXPECT_EQ(
        managers.Take(),
        (std::vector<std::wstring>{L"line-status https://lab unprovisioned.invalid unknown "}));
    // Once inactive, the same completion must pass without a request.
    fsm.Post(gui::EvDeactivated());
    managers.CompleteSetCurrent();
    EXPECT_TRUE(managers.Take().empty());
}

}  // namespace
