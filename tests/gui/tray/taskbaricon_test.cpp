// The tray icon under Xvfb on a private session bus: as a StatusNotifierItem with the test kit as
// watcher and host (icon, tooltip, menu, clicks), its balloons through a notification server, and
// on the XEmbed tray when no watcher runs.
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/taskbar.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include "calls/scriptedmeet.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/useraccountevent.h"
#include "kit/guienvironment.h"
#include "kit/notificationserver.h"
#include "orliskutils/logging.h"
#include "presence/iziruderitem.h"
#include "presence/zirudermanager.h"
#include "support/childprocess.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/fakesoundsettings.h"
#include "support/readfile.h"
#include "support/runcommand.h"
#include "support/statusnotifierhost.h"
#include "support/tempdir.h"
#include "toolkit/messagedialog.h"
#include "views/taskbaricon.h"
#include "views/taskbariconmanager.h"

// Last: its macros would rename the project's own words.
#include <X11/Xlib.h>

namespace {

using guitest::PumpUntil;
using testsupport::StatusNotifierHost;

// The own presence as far as the tray uses it: the current activity and the activities set.
class RecordingPresence final : public mdl::presence::IPersonalPresenceManager {
public:
    // GetActivity reads this at the moment it is called, so a test sets it before the menu is
    // fetched.
    std::wstring current;
    // What was set, in order: the activity's id and the until-next-working-day flag.
    std::vector<std::pair<std::wstring, bool>> set;

    void SetPresence(const std::wstring&, mdl::presence::Availability, bool,
                     const boost::posix_time::ptime&, bool) override {}
    void SetActivity(const std::wstring& activity, const std::wstring&) override {
        // Recorded with false, so this entry looks the same as one from
        // SetActivityUntilNextWorkingDay with false; a test that compares the list accepts either
        // call.
        set.emplace_back(activity, false);
    }
    void SetActivityUntilNextWorkingDay(const std::wstring& activity, bool untilNext) override {
        set.emplace_back(activity, untilNext);
    }
    void SetRole(const std::wstring&) override {}
    void SetNote(const std::wstring&) override {}
    void PublishPresence(const std::wstring&, const std::wstring&, const std::wstring&,
                         const std::wstring&) override {}
    mdl::presence::CurrentActivity GetActivity() const override { return {current, {}}; }
    mdl::presence::Availability GetAvailability() const override { return {}; }
    std::wstring GetRole() const override { return L""; }
    std::wstring GetNote() const override { return L""; }
    std::wstring GetCard() const override { return L""; }
    bool IsEndTimePassed() const override { return false; }
    const std::wstring& GetEndTime() const override { return end_; }
    std::vector<mdl::presence::IdName> GetRoles() const override { return {}; }
    std::vector<mdl::presence::IdName> GetActivities() const override { return {}; }
    Connection ConnectPublishResult(std::function<void()>) override { return {}; }
    Connection ConnectSetPresenceResult(std::function<void(long)>) override { return {}; }
    Connection ConnectPresenceChanged(std::function<void()>) override { return {}; }
    Connection ConnectCardChanged(std::function<void(const std::wstring&)>) override { return {}; }
    Connection ConnectPublicationTerminated(std::function<void(long)>) override { return {}; }
    Connection ConnectSubscriptionEnded(std::function<void(long)>) override { return {}; }

private:
    // GetEndTime returns a reference, so its empty string has to live as long as the object.
    std::wstring end_;
};

// The fixture hands the manager fakes and lambdas that refer to its own members. A test changes
// the account, the calls, the microphone or the activities through those members, and then reads
// the result from the manager or, over the bus, from the host. The manager is not created in
// SetUp, because some tests need a server, a tray or further services in place first.
class TaskBarIconTest : public testing::Test {
protected:
    void SetUp() override {
        calls.meet = meet;
        services.applicationName = L"Dialcraft";
        // The slot stays connected as long as someone holds the returned pointer; when the last
        // copy goes, the scoped connection disconnects it.
        services.connectAccountEvents = [this](gui::TaskBarIconManager::AccountEventSlot slot) {
            return std::make_shared<boost::signals2::scoped_connection>(
                accountEvents.connect(slot));
        };
        services.lastEventType = [this] { return lastEvent; };
        services.sound = &sound;
        services.calls = &calls;
        services.presence = &presence;
        services.activities = [this] { return activities; };
        // Menu commands that reach the application object are noted by their id, which is how the
        // tests see Open, About and Exit.
        wxTheApp->Bind(wxEVT_MENU, &TaskBarIconTest::OnAppCommand, this);
    }
    void TearDown() override {
        // wxTheApp outlives the fixture, so a handler left bound would later be called on a
        // destroyed object.
        wxTheApp->Unbind(wxEVT_MENU, &TaskBarIconTest::OnAppCommand, this);
        // The manager goes first, while the fakes its services point to still exist; Settle then
        // runs the loop with the manager gone.
        manager.reset();
        guitest::Settle();
    }

    void OnAppCommand(wxCommandEvent& event) { appCommands.push_back(event.GetId()); }

    // The item answers the host from this thread's loop.
    static std::unique_ptr<StatusNotifierHost> NewHost() {
        // If the host simply blocked here, the reply it waits for could not be produced, so its
        // waits are given a pump of the loop with a limit of 30 seconds.
        return std::make_unique<StatusNotifierHost>(
            [](const std::function<bool()>& done) { PumpUntil(done, std::chrono::seconds(30)); });
    }
    // Starts the manager with the kit as the notification area; the item's bus name.
    std::string StartOnWatcher() {
        // The host comes first, so that a watcher is already there when Start looks for one.
        host = NewHost();
        manager = std::make_unique<gui::TaskBarIconManager>(services);
        manager->Start();
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        // Without an item the result is an empty string, which the caller can assert on.
        EXPECT_EQ(host->Items().size(), 1u);
        return host->Items().empty() ? std::string() : host->Items().front();
    }
    void FireAccountEvent(int type) {
        // Set before the signal is sent, so that a slot asking lastEventType already gets the new
        // type.
        lastEvent = type;
        accountEvents(std::make_shared<mdl::UserAccountEvent>(type));
    }
    std::shared_ptr<testsupport::FakeCallChannel> AddCall(const std::wstring& name) {
        auto call = std::make_shared<testsupport::FakeCallChannel>(name);
        // The call is in the list before created is signalled, so a slot that counts the calls
        // includes it. It counts as connected until a test also puts it in ringing.
        calls.calls.push_back(call);
        calls.created(call);
        return call;
    }
    // Writes the top level of the menu as one line, without separators and with "~" before a
    // disabled entry, for example "Open;~Answer Call;~Decline". The entries of a submenu are left
    // out.
    std::wstring RenderMenu(const std::string& item) {
        std::wstring out;
        for (const StatusNotifierHost::MenuItem& entry : host->Menu(item)) {
            if (entry.separator) continue;
            if (!out.empty()) out += L";";
            out += (entry.enabled ? L"" : L"~") + entry.label;
        }
        return out;
    }
    void Click(const std::string& item, const std::wstring& label) {
        // The menu is fetched afresh for each click, so the id sent belongs to the menu as it is
        // now and not to one a test looked at earlier.
        host->Click(item, StatusNotifierHost::Find(host->Menu(item), label).id);
    }

    boost::signals2::signal<void(std::shared_ptr<mdl::UserAccountEvent>)> accountEvents;
    // The type before any account event; the tray then reads "Offline".
    int lastEvent = -1;
    testsupport::FakeSoundSettings sound;
    testsupport::FakeLocalCallManager calls;
    std::shared_ptr<callstest::ScriptedMeet> meet = std::make_shared<callstest::ScriptedMeet>();
    RecordingPresence presence;
    std::vector<mdl::ActivityInfo> activities;
    gui::TaskBarIconManager::Services services;
    std::unique_ptr<StatusNotifierHost> host;
    // Declared after the fakes and the services, so that it would also be destroyed before them.
    std::unique_ptr<gui::TaskBarIconManager> manager;
    std::vector<int> appCommands;
};

TEST_F(TaskBarIconTest, IconAndTooltipFollowTheAccountTheCallsAndTheMicrophone) {
    const std::string item = StartOnWatcher();
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(host->ToolTip(item), L"Dialcraft - Offline");
    // The colour in the middle of the offline image, kept as the base for the comparisons at the
    // end.
    const std::uint32_t offline = host->IconPixmap(item).centre;

    struct Step {
        const char* name;
        std::function<void()> act;
        std::wstring tooltip;
        std::wstring icon;
    };
    // Shared by the steps through their captures: the second step fills it and the fifth ends that
    // same call.
    std::shared_ptr<testsupport::FakeCallChannel> call;
    // The steps build on each other and must stay in this order. "unmuted", for instance, expects
    // the in-call icon because the call of the second step is still there.
    const std::vector<Step> steps = {
        {"registered", [&] { FireAccountEvent(2); }, L"Dialcraft - Online", L"StatusOnline.ico"},
        {"a call",
         [&] {
             call = AddCall(L"1");
             // The call's row is painted before the icon is set.
             EXPECT_EQ(manager->GetStatus().iconName, L"StatusOnline.ico");
             // The result is not looked at here: if the icon never changes, the comparison of
             // iconName in the loop below fails.
             PumpUntil([&] { return manager->GetStatus().iconName == L"StatusInCall.ico"; },
                       std::chrono::seconds(10));
         },
         L"Dialcraft - Online", L"StatusInCall.ico"},
        {"muted", [&] { sound.SetMicMute(true); }, L"Dialcraft - Online", L"StatusMuted.ico"},
        {"unmuted", [&] { sound.SetMicMute(false); }, L"Dialcraft - Online", L"StatusInCall.ico"},
        {"the call ends",
         [&] {
             // The list is emptied before the signal, so a slot that counts the calls finds none.
             // The channel itself lives on through the shared pointer.
             calls.calls.clear();
             calls.terminated(call);
         },
         L"Dialcraft - Online", L"StatusOnline.ico"},
        {"created, no text", [&] { FireAccountEvent(8); }, L"Dialcraft - ", L"StatusOffline.ico"},
        {"signed out", [&] { FireAccountEvent(4); }, L"Dialcraft - Signed out",
         L"StatusOffline.ico"},
    };
    std::vector<std::uint32_t> colours;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The manager's own status is compared first and the item as the host reads it after that,
        // so a failure shows on which side of the bus the difference lies.
        EXPECT_EQ(manager->GetStatus().iconName, step.icon);
        EXPECT_EQ(host->ToolTip(item), step.tooltip);
        const StatusNotifierHost::Icon icon = host->IconPixmap(item);
        EXPECT_GT(icon.width, 0);
        // The top byte of the pixel is its alpha. With a transparent middle the colour comparisons
        // below would say nothing about the image.
        EXPECT_EQ(icon.centre >> 24, 0xFFu) << "the pixmap is opaque in its middle";
        colours.push_back(icon.centre);
    }
    // The four images are told apart by their colour.
    EXPECT_NE(colours[0], offline);
    // The indexes follow the steps: 0 online, 1 in a call, 2 muted, 3 in a call again, 4 online
    // again, 5 offline.
    EXPECT_NE(colours[1], colours[0]);
    EXPECT_NE(colours[2], colours[1]);
    EXPECT_EQ(colours[3], colours[1]);
    EXPECT_EQ(colours[4], colours[0]);
    EXPECT_EQ(colours[5], offline);
}

TEST_F(TaskBarIconTest, MenuOffersWhatTheCallsAllow) {
    const std::string item = StartOnWatcher();
    // The end of the menu is the same in all the states below; Activity is disabled because the
    // fixture's list of activities is empty.
    const std::wstring tail = L";Mute Microphone;~Activity;About...;Exit";
    EXPECT_EQ(RenderMenu(item), L"Open;~Answer Call;~Decline" + tail);

    auto first = AddCall(L"1");
    // With one connected call and none ringing, the entry for answering gives way to one for
    // hanging up.
    EXPECT_EQ(RenderMenu(item), L"Open;~Decline;Hangup" + tail);
    // A host that keeps the layout hears when a call's state changes it.
    const std::size_t updates = host->LayoutUpdates();
    // The count was taken before the signal and is compared with ">", so it does not matter
    // whether one update arrives or several.
    calls.stateChanged(first);
    EXPECT_TRUE(PumpUntil([&] { return host->LayoutUpdates() > updates; }));
    // No signal is sent for this change or the next ones: the menu has to be right for the lists
    // as they stand when the host asks for it.
    calls.ringing = {first};
    EXPECT_EQ(RenderMenu(item), L"Open;Answer Call;Decline" + tail);
    calls.ringing.clear();
    AddCall(L"2");
    // With two connected calls Hangup could mean either, so it is shown but disabled.
    EXPECT_EQ(RenderMenu(item), L"Open;~Decline;~Hangup" + tail);
    // Back to a single call, this time the meet's leg, which gives the entry its other label.
    calls.calls = {first};
    first->conferenceCall = true;
    EXPECT_EQ(RenderMenu(item), L"Open;~Decline;Hangup Meet" + tail);
}

TEST_F(TaskBarIconTest, CallEntriesActOnTheCallsTheMenuWasBuiltFor) {
    const std::string item = StartOnWatcher();
    auto first = AddCall(L"1");
    auto second = AddCall(L"2");
    calls.ringing = {first, second};
    Click(item, L"Answer Call");
    EXPECT_EQ(first->received, (std::vector<std::string>{"answer"}));
    // The test leaves the ringing list alone after the answer, so Decline is still enabled and
    // goes to the same call; received keeps the earlier entry in front.
    Click(item, L"Decline");
    EXPECT_EQ(first->received, (std::vector<std::string>{"answer", "hangup-request"}));
    EXPECT_TRUE(second->received.empty()) << "only the first ringing call is acted on";

    calls.ringing.clear();
    // Reduced to one call, since Hangup is disabled while two are connected.
    calls.calls = {second};
    Click(item, L"Hangup");
    EXPECT_EQ(second->received, (std::vector<std::string>{"hangup-request"}));
}

TEST_F(TaskBarIconTest, HangingUpTheMeetAsksOnlyWhenOthersCouldStay) {
    auto cards = boost::make_shared<mdl::ZiruDerManager>();
    // Has to be set before StartOnWatcher, which passes the services to the manager's constructor.
    services.cards = cards;
    const std::string item = StartOnWatcher();
    auto leg = AddCall(L"meet");
    leg->conferenceCall = true;
    // Nobody but the own participant is in the meet, so nobody could stay: it is disconnected
    // without a question.
    meet->SetParticipants({{L"Me", L"sip:me@lab", {}}});
    Click(item, L"Hangup Meet");
    EXPECT_EQ(meet->asked, (std::vector<std::string>{"disconnect"}));

    struct Case {
        const char* name;
        int button;
        bool meetLostMeanwhile;
        std::vector<std::string> asked;
        // The number of cards after the case, counted over the whole test and not per case.
        std::size_t cards;
    };
    const std::vector<Case> cases = {
        {"the others go on", wxID_YES, false, {"disconnect park"}, 0},
        {"the meet ends", wxID_NO, false, {"disconnect"}, 0},
        {"the meet was lost meanwhile", wxID_YES, true, {}, 1},
    };
    // Two others are now in the meet, so from here on hanging up asks first.
    meet->SetParticipants(
        {{L"Me", L"sip:me@lab", {}}, {L"A", L"sip:a@lab", {}}, {L"B", L"sip:b@lab", {}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The meet is put back to a known state for each case, as the fake keeps what the case
        // before left in it.
        meet->asked.clear();
        meet->active = true;
        Click(item, L"Hangup Meet");
        EXPECT_TRUE(meet->asked.empty()) << "asked first";
        MessageDialog* question = nullptr;
        // The dialog may come up a little later, so the loop runs until one is among the top-level
        // windows. The lambda leaves it in question, and the assertion stops the test before a
        // null pointer is used.
        ASSERT_TRUE(PumpUntil([&] {
            for (wxWindow* window : wxTopLevelWindows)
                if ((question = dynamic_cast<MessageDialog*>(window)) != nullptr) return true;
            return false;
        }));
        EXPECT_EQ(question->GetTitle(), "Hang up Meet?");
        // Changed while the question is open, between asking and answering: the answer has to be
        // judged by the meet's state at the press, not at the click on the menu.
        meet->active = !c.meetLostMeanwhile;
        wxCommandEvent press(wxEVT_BUTTON, c.button);
        // The event is processed within this call, so its effects can be compared on the next
        // lines without pumping.
        question->ProcessWindowEvent(press);
        EXPECT_EQ(meet->asked, c.asked);
        EXPECT_EQ(cards->GetItems().size(), c.cards);
        // A closed dialog stays in the list of top-level windows until the loop has destroyed it.
        // Without this wait the next case could find the old question and press its button.
        PumpUntil([] {
            return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                                [](wxWindow* w) { return dynamic_cast<MessageDialog*>(w); });
        });
    }
    ASSERT_EQ(cards->GetItems().size(), 1u);
    mdl::IZiruDerItem* card = cards->GetItems().front();
    EXPECT_EQ(card->GetIcon(), mdl::ZiruDerIcon::Exclamation);
    card->RequestClose();
}

TEST_F(TaskBarIconTest, MuteActivitiesAndTheApplicationsCommands) {
    // The ids differ from the labels, so the test can tell which of the two is passed on: the
    // click goes by "In a meeting", and the presence has to receive "meeting".
    activities = {{L"lunch", 1, false, L"Lunch"}, {L"meeting", 0, false, L"In a meeting"}};
    presence.current = L"lunch";
    const std::string item = StartOnWatcher();
    const auto activity = StatusNotifierHost::Find(host->Menu(item), L"Activity");
    ASSERT_EQ(activity.children.size(), 2u);
    // 1 is a checked entry: "lunch" is the current activity.
    EXPECT_EQ(activity.children[0].toggleState, 1);
    EXPECT_EQ(activity.children[1].toggleState, 0);
    Click(item, L"In a meeting");
    EXPECT_EQ(presence.set, (std::vector<std::pair<std::wstring, bool>>{{L"meeting", false}}));

    Click(item, L"Mute Microphone");
    EXPECT_TRUE(sound.micMute);
    // The entry changed its label with the mute, so it is now found under the other one.
    Click(item, L"Unmute Microphone");
    EXPECT_FALSE(sound.micMute);

    for (const wchar_t* label : {L"Open", L"About...", L"Exit"}) Click(item, label);
    host->Activate(item);
    // The commands arrive through the event loop. The fourth comes from activating the icon, which
    // has to send the same id as Open.
    ASSERT_TRUE(PumpUntil([this] { return appCommands.size() == 4; }));
    EXPECT_EQ(appCommands, (std::vector<int>{6041, 5014, 5006, 6041}));
}

TEST_F(TaskBarIconTest, DisabledOrUnknownEntriesAndAFailingMixerChangeNothing) {
    const std::string item = StartOnWatcher();
    auto call = AddCall(L"1");
    // The one call is connected and not ringing, so Decline is disabled; the host sends the click
    // all the same, and the call must not notice.
    Click(item, L"Decline");
    host->Click(item, 999);
    EXPECT_TRUE(call->received.empty());
    EXPECT_TRUE(appCommands.empty());
    sound.broken = true;
    Click(item, L"Mute Microphone");
    EXPECT_FALSE(sound.micMute);
}

TEST_F(TaskBarIconTest, BalloonsGoToTheNotificationServerAndReportClickAndExpiry) {
    guitest::NotificationServer server;
    manager = std::make_unique<gui::TaskBarIconManager>(services);
    // Before Start there is no icon to show a balloon for, so the call reports false.
    EXPECT_FALSE(manager->ShowBalloon(L"Dialcraft", L"An update is ready", 30000));
    host = NewHost();
    manager->Start();
    int clicked = 0, timedOut = 0;
    manager->ConnectBalloonClicked([&] { ++clicked; });
    manager->ConnectBalloonTimeout([&] { ++timedOut; });

    ASSERT_TRUE(manager->ShowBalloon(L"Dialcraft", L"Version <5> & more", 30000));
    ASSERT_EQ(server.Notices().size(), 1u);
    const auto notice = server.Notices().front();
    EXPECT_EQ(notice.summary, "Dialcraft");
    // The body is read as markup by notification servers, so the special characters have to arrive
    // escaped.
    EXPECT_EQ(notice.body, "Version &lt;5&gt; &amp; more");
    EXPECT_EQ(notice.timeoutMs, 30000);
    // "default" is the action a notification server reports when the notification itself is
    // clicked.
    EXPECT_EQ(notice.actions.at(0), "default");
    server.Click(notice.id);
    ASSERT_TRUE(PumpUntil([&] { return clicked == 1; }));

    ASSERT_TRUE(manager->ShowBalloon(L"Dialcraft", L"Second", 30000));
    // Notices keeps the earlier ones, so the newest is the last.
    server.Expire(server.Notices().back().id);
    ASSERT_TRUE(PumpUntil([&] { return timedOut == 1; }));
    // Leaves a late signal 100 milliseconds to arrive before the clicks are counted.
    guitest::Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(clicked, 1) << "the closing that follows a click is no time-out";

    manager->Stop();
    EXPECT_FALSE(manager->ShowBalloon(L"Dialcraft", L"After stop", 30000));
    // Still the two from before: neither the balloon refused before Start nor the one after Stop
    // reached the server.
    EXPECT_EQ(server.Notices().size(), 2u);
}

TEST_F(TaskBarIconTest, DunstShowsTheBalloonsAndReportsTheirClickAndExpiry) {
    // Declared before the process, so the folder with its configuration and log outlives it.
    testsupport::TempDir dir;
    // Xvfb sees no input: without this dunst counts the user as away and lets nothing expire.
    std::ofstream(dir.Path() / "dunstrc") << "[global]\nidle_threshold = 0\n";
    // The stream above is a temporary and is closed at the end of its statement, so dunst finds a
    // complete file.
    testsupport::ChildProcess dunst(
        {.argv = {"dunst", "-config", (dir.Path() / "dunstrc").string()},
         .logFile = dir.Path() / "dunst.log"});
    // dunstctl succeeds once dunst answers on the bus, which makes it the sign that a balloon can
    // be sent.
    ASSERT_TRUE(PumpUntil([] {
        return testsupport::RunCommand({"dunstctl", "is-paused"}).Succeeded();
    })) << dunst.LogTail();
    host = NewHost();
    manager = std::make_unique<gui::TaskBarIconManager>(services);
    manager->Start();
    int clicked = 0, timedOut = 0;
    manager->ConnectBalloonClicked([&] { ++clicked; });
    manager->ConnectBalloonTimeout([&] { ++timedOut; });

    ASSERT_TRUE(manager->ShowBalloon(L"Dialcraft", L"An update is ready", 30000));
    const auto shown = [] {
        return testsupport::RunCommand({"dunstctl", "count", "displayed"}).output == "1\n";
    };
    // The balloon has to be on the screen before the picture is taken and before the action is
    // invoked on it.
    ASSERT_TRUE(PumpUntil(shown)) << dunst.LogTail();
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "tray-balloon.png");
    ASSERT_TRUE(testsupport::RunCommand({"dunstctl", "action", "0"}).Succeeded());
    ASSERT_TRUE(PumpUntil([&] { return clicked == 1; })) << dunst.LogTail();

    // A short display time: the expiry is what is waited for, not its moment.
    ASSERT_TRUE(manager->ShowBalloon(L"Dialcraft", L"Soon gone", 1000));
    ASSERT_TRUE(PumpUntil([&] { return timedOut == 1; }, std::chrono::seconds(30)))
        << dunst.LogTail();
    // The expiry of the second balloon must not count as another click.
    EXPECT_EQ(clicked, 1);
}

TEST_F(TaskBarIconTest, StopTakesTheItemOffTheBusAndStartPutsItBack) {
    const std::string item = StartOnWatcher();
    manager->Stop();
    // Stop does not drop the icon at once; it is gone after the loop has run. Waiting here makes
    // the start below a start from nothing.
    ASSERT_TRUE(PumpUntil([this] { return manager->GetIcon() == nullptr; }));
    FireAccountEvent(2);  // arrives while stopped: nothing to show it on
    manager->Start();
    // The host keeps the name of the item that left, so the new one is the second and last.
    ASSERT_EQ(host->Items().size(), 2u);
    const std::string again = host->Items().back();
    EXPECT_NE(again, item);
    // Offline although the last event was 2: what arrived while stopped is not made up for, and
    // the tooltip changes with the next event.
    EXPECT_EQ(host->ToolTip(again), L"Dialcraft - Offline");
    FireAccountEvent(2);
    EXPECT_EQ(host->ToolTip(again), L"Dialcraft - Online");
}

// tint2 as the XEmbed notification area: a black strip along the bottom of the screen with
// only its tray in it.
class XEmbedTray {
public:
    XEmbedTray() {
        std::ofstream(dir_.Path() / "tint2rc") << "panel_items = S\n"
                                                  "panel_position = bottom center horizontal\n"
                                                  "panel_size = 100% 40\n"
                                                  "panel_background_id = 1\n"
                                                  "rounded = 0\n"
                                                  "border_width = 0\n"
                                                  "background_color = #000000 100\n"
                                                  "systray_padding = 4 4 4\n"
                                                  "systray_icon_size = 32\n"
                                                  "systray_sort = ascending\n";
        // The configuration is written and closed by now, as its stream was a temporary. Log, too,
        // relies on the process being set here.
        process_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {"tint2", "-c", (dir_.Path() / "tint2rc").string()},
            .logFile = dir_.Path() / "tint2.log"});
    }
    // Waits until the tray has claimed the notification area of screen 0.
    bool WaitReady() {
        // A connection of its own, so that closing it leaves the one the toolkit uses alone.
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return false;
        // False lets the server create the atom when no one has used the name yet, so it is valid
        // even before the tray is up.
        const Atom tray = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        // A tray announces itself by owning this selection; while there is no owner, no icon can
        // be embedded.
        const bool ready = PumpUntil([&] { return XGetSelectionOwner(display, tray) != None; });
        XCloseDisplay(display);
        // The panel maps and paints after it owns the selection.
        guitest::Pump(std::chrono::milliseconds(500));
        return ready;
    }
    std::string Log() const { return process_->LogTail(); }

private:
    // Declared before process_, so that the process object is destroyed first and its files after
    // it.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

// The pixels of the bottom strip that differ between two captures.
int ChangedPixels(const wxImage& before, const wxImage& after) {
    // The bounds come from the first image alone, so both have to be of the same size, as two
    // captures of one strip are.
    int changed = 0;
    for (int y = 0; y < before.GetHeight(); ++y)
        for (int x = 0; x < before.GetWidth(); ++x)
            if (before.GetRed(x, y) != after.GetRed(x, y) ||
                before.GetGreen(x, y) != after.GetGreen(x, y) ||
                before.GetBlue(x, y) != after.GetBlue(x, y))
                ++changed;
    return changed;
}

TEST_F(TaskBarIconTest, AStartRightAfterStopKeepsTheNewIcon) {
    StartOnWatcher();
    // Nothing pumps the loop between Stop and Start, so the old icon's removal is still pending
    // when the new one is made. Settle then lets it run, and it must not take the new icon with
    // it.
    manager->Stop();
    manager->Start();
    guitest::Settle();
    ASSERT_NE(manager->GetIcon(), nullptr);
    ASSERT_TRUE(host->WaitForItems(2, std::chrono::seconds(30)));
    EXPECT_EQ(host->ToolTip(host->Items().back()), L"Dialcraft - Offline");
}

TEST_F(TaskBarIconTest, ARestartedWatcherGetsTheItemAgain) {
    const std::string item = StartOnWatcher();
    // Reset separately, because a plain assignment would build the new host while the old one
    // still exists.
    host.reset();
    host = NewHost();
    ASSERT_TRUE(host->WaitForItems(1, std::chrono::seconds(30)));
    // The same bus name as before: the item itself stayed and registered again.
    EXPECT_EQ(host->Items().front(), item);
    FireAccountEvent(2);
    EXPECT_EQ(host->ToolTip(item), L"Dialcraft - Online");
}

TEST_F(TaskBarIconTest, AnIconStartedBeforeAnyNotificationAreaReachesTheWatcherThatComesUp) {
    manager = std::make_unique<gui::TaskBarIconManager>(services);
    manager->Start();
    ASSERT_NE(manager->GetIcon(), nullptr);
    // An empty name means that no watcher has the item yet.
    EXPECT_TRUE(manager->GetIcon()->StatusNotifierService().empty());
    // Sent while nothing can show it; the tooltip read further down proves that it was kept.
    FireAccountEvent(2);

    // The panel starts after the program, as at log-in; the icon goes to it when it comes up.
    host = NewHost();
    ASSERT_TRUE(host->WaitForItems(1, std::chrono::seconds(30)));
    const std::string item = host->Items().front();
    EXPECT_EQ(item, manager->GetIcon()->StatusNotifierService());
    EXPECT_EQ(host->ToolTip(item), L"Dialcraft - Online");
    // With a watcher found, the icon must not be in an XEmbed tray as well.
    EXPECT_EQ(manager->GetIcon()->GetXEmbedIcon(), nullptr);
    FireAccountEvent(1);
    EXPECT_EQ(host->ToolTip(item), L"Dialcraft - Signed out");
}

// A session without a notification area for a while: the program says so once, not at every
// try, and says when one took the icon at last.
TEST_F(TaskBarIconTest, ANotificationAreaLongMissingIsReportedOnceAndTheIconGoesToTheOneThatComes) {
    testsupport::TempDir logs;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(logs.Path().wstring(), L"tray");
    manager = std::make_unique<gui::TaskBarIconManager>(services);
    manager->Start();
    FireAccountEvent(2);
    // Long enough for a try every second to have warned five times.
    guitest::Pump(std::chrono::seconds(5));
    host = NewHost();
    const bool reached = host->WaitForItems(1, std::chrono::seconds(30));
    // Flushed and switched off before the first assertion, so that the files are complete and a
    // failing test does not leave the log pointing at a folder about to be removed.
    logging->FlushLogFiles();
    logging->DisableFileOutput();
    std::string log;
    for (const auto& file : std::filesystem::directory_iterator(logs.Path()))
        log += testsupport::ReadFile(file.path());
    // Asserted this late so that a failure can print the log.
    ASSERT_TRUE(reached) << log;
    EXPECT_EQ(host->ToolTip(host->Items().front()), L"Dialcraft - Online");
    const auto count = [&log](const std::string& text) {
        std::size_t found = 0;
        // Starts again one character behind each hit, until find reports the end.
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("no notification area took the icon"), 1u) << log;
    // The two texts do not contain each other, since the first has "no" where the second has "a",
    // so neither count includes lines of the other.
    EXPECT_EQ(count("a notification area took the icon"), 1u) << log;
}

TEST_F(TaskBarIconTest, WithoutAWatcherTheIconGoesToTheXEmbedTray) {
    // This test creates no host, so the session bus has no watcher and the tray is the way left.
    XEmbedTray tray;
    ASSERT_TRUE(tray.WaitReady()) << tray.Log();
    const wxSize screen = wxGetDisplaySize();
    // 40 is the panel height in the tray's configuration: on a screen 1024 pixels high the strip
    // starts at 984.
    const wxRect strip(0, screen.GetHeight() - 40, screen.GetWidth(), 40);
    const wxImage before = guitest::ScreenImage(strip);

    manager = std::make_unique<gui::TaskBarIconManager>(services);
    manager->Start();
    ASSERT_NE(manager->GetIcon(), nullptr);
    EXPECT_TRUE(manager->GetIcon()->StatusNotifierService().empty());
    ASSERT_NE(manager->GetIcon()->GetXEmbedIcon(), nullptr);
    EXPECT_TRUE(manager->GetIcon()->GetXEmbedIcon()->IsIconInstalled());
    // The offline image is grey on the black strip.
    EXPECT_TRUE(PumpUntil([&] { return ChangedPixels(before, guitest::ScreenImage(strip)) > 100; }))
        << tray.Log();
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "tray-xembed.png");

    // A right-click opens the menu built from the plan; the keys pick its first enabled entry
    // after "Open", the mute.
    wxRect icon;
    // Finds the icon as the box around the pixels whose red changed. Changes at (10, 4) and (41,
    // 35), for example, give a box 32 wide and 32 high, with its middle at (26, 20).
    const wxImage after = guitest::ScreenImage(strip);
    for (int y = 0; y < after.GetHeight(); ++y)
        for (int x = 0; x < after.GetWidth(); ++x)
            if (after.GetRed(x, y) != before.GetRed(x, y)) icon.Union(wxRect(x, y, 1, 1));
    wxUIActionSimulator input;
    // The menu runs its own loop; this timer fires inside it once the menu holds the grab.
    wxTimer keys;
    keys.Bind(wxEVT_TIMER, [&input, &keys](wxTimerEvent&) {
        // Until the menu holds the grab the keys would go elsewhere, so the timer tries again 100
        // milliseconds later.
        if (gtk_grab_get_current() == nullptr) return;
        // Stopped before the keys are sent, so that they are sent once.
        keys.Stop();
        input.Char(WXK_DOWN);
        // The first key selects Open; this one passes over the disabled call entries to the mute.
        input.Char(WXK_DOWN);
        input.Char(WXK_RETURN);
    });
    // Started before the click, because the menu's own loop may keep this function from going on
    // until the menu has closed.
    keys.Start(100);
    // The box is relative to the strip, while the pointer needs screen coordinates.
    input.MouseMove(strip.GetLeft() + icon.GetLeft() + icon.GetWidth() / 2,
                    strip.GetTop() + icon.GetTop() + icon.GetHeight() / 2);
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(PumpUntil([this] { return sound.micMute; })) << "the menu's mute was not chosen";

    manager->Stop();
    // Compared with the capture from before the icon came; the limit of 100 tolerates a few pixels
    // that differ for other reasons.
    EXPECT_TRUE(PumpUntil([&] { return ChangedPixels(before, guitest::ScreenImage(strip)) < 100; }))
        << "the icon leaves the tray";
}

}  // namespace
