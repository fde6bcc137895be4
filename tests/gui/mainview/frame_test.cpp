/*
 * Exercises the main window of the dialler through its menu bar, toolbar, keyboard and signals,
 * with a recording set of services in place of the program's own. A test puts provisioning,
 * settings and calls into the shared services object, builds a view on it, fires account or call
 * events, and then reads menu state, recorded calls or stored settings. The view is a top-level
 * window that outlives a test body, so it has to be closed through CloseForExit and pumped away
 * before the next one is built or the services go. Work done by the window manager or a timer is
 * waited for by pumping events rather than by sleeping.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/fakecallchannel.h"
#include "support/programwindows.h"
#include "support/scopedenv.h"
#include "toolkit/notificationwindow.h"
#include "views/menuids.h"

namespace {

using namespace gui::menuid;
using Event = mdl::UserAccountEvent;
using guitest::Pump;
using guitest::PumpUntil;

// Holds the services and the one view under test. The view pointer is a plain one: a test that
// closes the view itself must set it to null, or TearDown would close a window that is already
// gone.
class FrameTest : public testing::Test {
protected:
    // Runs before the members are destroyed, so the windows are gone while the services they refer
    // to still exist.
    void TearDown() override {
        if (view != nullptr) view->CloseForExit();
        // CloseForExit does not have to destroy the window at once, hence the pumping until
        // wxWidgets lists no top-level window.
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // Replaces the view pointer without closing the view it held, so a test that builds in a loop
    // closes the old one first. The steps run in order: the services learn of the view before its
    // layout is built, and the stored state is applied before the window is first shown.
    viewtest::TestView* Build(bool attendantMenu = false, bool toolbar = true) {
        view = new viewtest::TestView(attendantMenu, toolbar);
        services.mainView = view;
        view->BuildLayout();
        view->RestoreState();
        view->Show();
        guitest::WaitShown(view);
        return view;
    }
    // Searches the submenus too and gives null for an id that is in no menu. Enabled, Label and
    // Submenu use the result unchecked, so ask them only for ids the built menu bar holds.
    wxMenuItem* Item(int id) { return view->GetMenuBar()->FindItem(id); }
    bool Enabled(int id) { return Item(id)->IsEnabled(); }
    std::wstring Label(int id) { return Item(id)->GetItemLabelText().ToStdWstring(); }
    // Sends the menu command as the menu bar would; true when some handler took it.
    bool Command(int id, bool checked = false) {
        // Goes straight to the handlers, past the enabled state of the item, and they have run by
        // the time this returns. The integer carries the tick that a check item would report.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(view);
        event.SetInt(checked ? 1 : 0);
        return view->ProcessWindowEvent(event);
    }
    // Makes the items ask for their state again, as happens when a menu is about to open. Tests
    // that leave this out rely on the event itself having updated the items.
    void UpdateMenus() { view->GetMenuBar()->UpdateMenus(); }
    // Flattens a menu to its texts in order, with "-" for a separator, so that one comparison
    // covers content, order and grouping. Mnemonics and accelerators are not part of these texts.
    std::vector<std::wstring> Labels(wxMenu* menu) {
        std::vector<std::wstring> labels;
        for (wxMenuItem* item : menu->GetMenuItems())
            labels.push_back(item->IsSeparator() ? L"-" : item->GetItemLabelText().ToStdWstring());
        return labels;
    }
    wxMenu* Submenu(int id) { return Item(id)->GetSubMenu(); }

    // Declared ahead of the view and shared by all views a test builds, so settings and
    // provisioning carry over from one built view to the next.
    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
};

TEST_F(FrameTest, MenuBarHoldsTheMenusInOrderAndTheAttendantMenuOnlyWhenAsked) {
    struct Case {
        bool attendant;
        std::vector<std::wstring> menus;
    };
    // The attendant menu goes in between Call and Services, which moves Help from index 5 to 6.
    // Tests that fetch a menu by its index depend on this order.
    const Case cases[] = {
        {false, {L"File", L"Tools", L"View", L"Call", L"Services", L"Help"}},
        {true, {L"File", L"Tools", L"View", L"Call", L"Attendant", L"Services", L"Help"}},
    };
    for (const Case& c : cases) {
        Build(c.attendant);
        std::vector<std::wstring> menus;
        for (size_t i = 0; i < view->GetMenuBar()->GetMenuCount(); ++i)
            menus.push_back(view->GetMenuBar()->GetMenuLabelText(i).ToStdWstring());
        EXPECT_EQ(menus, c.menus) << c.attendant;
        EXPECT_EQ(view->GetName(), "frame");
        EXPECT_EQ(view->GetTitle(), "Dialcraft");
        EXPECT_FALSE(Enabled(kEmailDiagnostics));
        // Mailing diagnostics hangs on collecting them: the switch has to set its own tick and
        // enable the mail command in one go, with no menu update in between.
        view->SetDiagnosticsCollecting(true);
        EXPECT_TRUE(Item(kCollectDiagnostics)->IsChecked());
        EXPECT_TRUE(Enabled(kEmailDiagnostics));
        view->CloseForExit();
        view = nullptr;
        // The next round builds a new view, so this one must have left the window list first.
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
}

TEST_F(FrameTest, ViewMenuListsTheAllowedViewsAboveTheGoToItemsWithoutDuplicates) {
    Build();
    // Index 2 is the View menu. The pointer is kept over the feature changes below, which
    // therefore have to refill this same menu object rather than put another in its place.
    wxMenu* viewMenu = view->GetMenuBar()->GetMenu(2);
    EXPECT_EQ(Labels(viewMenu),
              (std::vector<std::wstring>{L"Standard view", L"-", L"Go to Input field",
                                         L"Go to Calls", L"Go to Contacts"}));
    EXPECT_TRUE(Item(kStandardView)->IsChecked());

    services.views = {0, 1, 2};
    // Fired twice on purpose: a refill that appended without removing the earlier entries would
    // list the views double after the second call.
    services.featuresChanged();
    services.featuresChanged();
    EXPECT_EQ(Labels(viewMenu),
              (std::vector<std::wstring>{L"Standard view", L"Premium Attendant view",
                                         L"Attendant view", L"ACD Agent view", L"-",
                                         L"Go to Input field", L"Go to Calls", L"Go to Contacts"}));
}

TEST_F(FrameTest, AccountEventsEnableTheCommandsOfARegisteredAccountOnly) {
    // Gives the tools below an address to open, so that the account state is the one thing left
    // that can disable them.
    services.Provision(
        viewtest::ConfigurationDocument(2, 2,
                                        {{"call-routing-url", "https://lab.test/routing"},
                                         {"self-provisioning-url", "https://lab.test/home"},
                                         {"unified-messaging-url", "https://lab.test/um"},
                                         {"book-conference-url", "https://lab.test/meet"},
                                         {"edit-contacts-url", "https://lab.test/contacts"}}));
    // A call to act on: the Call menu's commands need one besides the account.
    services.remoteCalls = 1;
    Build(true);
    const int callItems[] = {kAnswer,  kHangup,         kTransfer, kHold,   kPark,
                             kRequeue, kBypassNextCall, kIntrude,  kCallAs, kCallWith};
    const int attendantItems[] = {kBlindTransfer, kAttendedTransfer, kSendSms,    kStartChat,
                                  kCallsUp,       kCallsDown,        kContactsUp, kContactsDown};
    const int tools[] = {kMyHome, kInbox, kAddContact, kScheduleMeet, kCallRouting};
    // The first two types arrive before any registration, kUnregistered directly after one, and
    // the rest when the account is already out. All but kRegistered must end in the same disabled
    // state.
    const int types[] = {Event::kRegistering,
                         Event::kRegistrationFailed,
                         Event::kRegistered,
                         Event::kUnregistered,
                         Event::kIdle,
                         Event::kGettingConfiguration,
                         Event::kConfigurationFailed,
                         Event::kConfigurationReceived,
                         Event::kCreated,
                         Event::kNetworkLostKind1,
                         Event::kNetworkLostKind2};
    for (const int type : types) {
        // Filled anew for each type, because the event before may have cleared it. With
        // kRegistered the role stays "r1"; with kIdle it becomes empty, while the device stays
        // "soft" in both.
        services.options = {true, true, L"r1", L"soft"};
        // The counter runs on through the loop, so the expectation is relative to its value just
        // before the event.
        const int framesClosed = services.browserFramesClosed;
        services.FireAccountEvent(type);
        const bool in = type == Event::kRegistered;
        // A sign-in starts without the pages of the one before; leaving the registered state,
        // a lost connection as well, keeps the service windows open.
        EXPECT_EQ(services.browserFramesClosed, framesClosed + (in ? 1 : 0)) << type;
        for (const int id : callItems) EXPECT_EQ(Enabled(id), in) << type << " item " << id;
        for (const int id : attendantItems) EXPECT_EQ(Enabled(id), in) << type << " item " << id;
        EXPECT_EQ(Enabled(kRole), in) << type;
        EXPECT_EQ(Enabled(kEmailListed), in) << type;
        for (const int id : tools)
            EXPECT_EQ(view->GetToolBar()->GetToolEnabled(id), in) << type << " tool " << id;
        // Leaving the registered state forgets the options of the next call but its device.
        EXPECT_EQ(services.options.bypassDiversion, in) << type;
        EXPECT_EQ(services.options.intrude, in) << type;
        EXPECT_EQ(services.options.role, in ? L"r1" : L"") << type;
        EXPECT_EQ(services.options.device, L"soft") << type;
    }
}

// A Tools command is offered, on the menu and on the toolbar alike, exactly when it has
// something to open; the Call menu's commands only while there is a call to act on.
TEST_F(FrameTest, MenuAndToolbarShowOneStateForEachCommand) {
    // Fired before the view exists: a view built later has to pick up the registered state by
    // itself instead of waiting for the next event.
    services.FireAccountEvent(Event::kRegistered);
    Build();
    // Menu items are refreshed first, then menu and toolbar are held against the same expected
    // value, so a rule applied to just one of them shows up.
    const auto agree = [this](int id, bool enabled, const char* why) {
        UpdateMenus();
        EXPECT_EQ(Enabled(id), enabled) << why << " item " << id;
        EXPECT_EQ(view->GetToolBar()->GetToolEnabled(id), enabled) << why << " tool " << id;
    };
    // Nothing provisioned: nothing to open.
    for (const int id : {kMyHome, kInbox, kAddContact, kScheduleMeet, kCallRouting})
        agree(id, false, "nothing provisioned");

    // The personal contact editor, the program's own history and the user's home page need no
    // provisioned address.
    services.settings->SetPersonalContactApi(true);
    services.settings->SetLogApi2(true);
    services.homeUrl = L"https://intranet.test/home";
    services.FireAccountEvent(Event::kRegistered);
    for (const int id : {kMyHome, kInbox, kAddContact}) agree(id, true, "own pages");
    agree(kScheduleMeet, false, "no meet booking page");

    // Adds a booking page and nothing else, so of the commands above kScheduleMeet is the one that
    // changes.
    services.Provision(
        viewtest::ConfigurationDocument(2, 2, {{"book-conference-url", "https://lab.test/meet"}}));
    agree(kScheduleMeet, true, "provisioned booking page");
    // No account event follows here, so the menu update alone has to notice the changed setting.
    // The configuration has no contacts address, which leaves kAddContact nothing to open.
    services.settings->SetPersonalContactApi(false);
    agree(kAddContact, false, "no editor, no address");

    // kAddContact and kCallRouting are left out below, since both are disabled already for want of
    // something to open.
    services.FireAccountEvent(Event::kUnregistered);
    for (const int id : {kMyHome, kInbox, kScheduleMeet}) agree(id, false, "signed out");

    // The Call menu follows the calls.
    services.FireAccountEvent(Event::kRegistered);
    const int callCommands[] = {kAnswer, kHangup, kTransfer, kHold, kPark, kRequeue};
    for (const int id : callCommands) EXPECT_FALSE(Enabled(id)) << "no call, item " << id;
    EXPECT_TRUE(Enabled(kIntrude)) << "an option of the next call";
    // The count is set before the signal because the view looks at the services when told of the
    // call. The items must then be right without a call to UpdateMenus.
    services.remoteCalls = 1;
    services.remoteCallCreated();
    for (const int id : callCommands) EXPECT_TRUE(Enabled(id)) << "a call, item " << id;
    services.remoteCalls = 0;
    services.remoteCallRemoved();
    for (const int id : callCommands) EXPECT_FALSE(Enabled(id)) << "the call ended, item " << id;
}

// The view shown, chosen again from the View menu with the keys, stays ticked.
TEST_F(FrameTest, TheViewShownStaysTickedWhenChosenAgain) {
    // Puts a further view in the menu beside the standard one, so that there is another item the
    // tick could wrongly move to.
    services.views = {0, 1};
    Build();
    view->SetSize(60, 40, 700, 500);
    guitest::WaitShown(view);
    view->SetFocus();
    ASSERT_TRUE(Item(kStandardView)->IsChecked());
    // Real key presses are needed here: Command would skip the toolkit's own handling of the tick,
    // which is what choosing an item from an open menu brings in.
    ASSERT_TRUE(guitest::PressKey(view, 'v', wxMOD_ALT));
    ASSERT_TRUE(PumpUntil(testsupport::MenuOpen)) << "Alt+V opened no menu";
    // Return picks the first entry of the View menu, the standard view, which is the one already
    // shown.
    ASSERT_TRUE(guitest::PressKey(view, WXK_RETURN));
    ASSERT_TRUE(PumpUntil([] { return !testsupport::MenuOpen(); })) << "Return left the menu open";
    EXPECT_TRUE(Item(kStandardView)->IsChecked());
    EXPECT_FALSE(Item(kAttendantView)->IsChecked());
    // The menu is opened a second time to picture the tick as the user sees it, and closed again
    // so that it does not stay open into TearDown.
    ASSERT_TRUE(guitest::PressKey(view, 'v', wxMOD_ALT));
    ASSERT_TRUE(PumpUntil(testsupport::MenuOpen)) << "Alt+V opened no menu";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "view-menu-after-choosing-the-view.png"));
    EXPECT_TRUE(guitest::PressKey(view, WXK_ESCAPE));
    EXPECT_TRUE(PumpUntil([] { return !testsupport::MenuOpen(); })) << "Escape left the menu open";
}

// The 1 is written on the change into the registered state, not on each registration event.
// Setting the value back to 0 by hand makes a repeated write visible.
TEST_F(FrameTest, TheFirstRegistrationOfTheViewIsRecordedOnce) {
    Build();
    EXPECT_EQ(services.settings->GetString(L"/general/last-login-attempt-successful", L""), L"");
    services.FireAccountEvent(Event::kRegistered);
    EXPECT_EQ(services.settings->GetInt(L"/general/last-login-attempt-successful"), 1);
    {
        // The change set lives in a block of its own, so it is finished before the next event is
        // fired.
        mdl::SettingsChangeSet reset(*services.settings, 1);
        reset.SetInt(L"/general/last-login-attempt-successful", 0);
    }
    // The account was registered already, so the 0 has to survive. Only after kUnregistered does
    // the next registration count as a new one and write 1 again.
    services.FireAccountEvent(Event::kRegistered);
    EXPECT_EQ(services.settings->GetInt(L"/general/last-login-attempt-successful"), 0);
    services.FireAccountEvent(Event::kUnregistered);
    services.FireAccountEvent(Event::kRegistered);
    EXPECT_EQ(services.settings->GetInt(L"/general/last-login-attempt-successful"), 1);
}

TEST_F(FrameTest, ProvisionedRolesAndAnswerPlacesStayWithinTheirRoutedRanges) {
    // More roles and places than the menus have ids for: of 250 roles 200 get an item, and of 45
    // answer places 41 do. An item beyond its range would carry an id that belongs to some other
    // command.
    for (int i = 0; i < 250; ++i)
        services.roles.emplace_back(L"r" + std::to_wstring(i), L"Role " + std::to_wstring(i));
    services.role = L"r7";
    const std::vector<std::pair<std::string, std::string>> links = {
        {"privacy-url", "https://lab.test/privacy"}, {"legal-url", "https://lab.test/legal"}};
    services.Provision(viewtest::ConfigurationDocument(250, 45, links));
    Build();
    services.FireAccountEvent(Event::kRegistered);
    // The same configuration arrives twice more after the view is built; the counts must stay at
    // 200 and 41, so an update replaces the items instead of adding to them.
    for (int update = 0; update < 2; ++update) {
        services.Provision(viewtest::ConfigurationDocument(250, 45, links));
        EXPECT_EQ(Submenu(kRole)->GetMenuItemCount(), 200u);
        EXPECT_EQ(Submenu(kCallAs)->GetMenuItemCount(), 200u);
        EXPECT_EQ(Submenu(kCallWith)->GetMenuItemCount(), 41u);
        EXPECT_NE(Item(kCallWithLast), nullptr);
        // The next id is another command's: no answer place may take it.
        EXPECT_EQ(Submenu(kCallWith)->FindItem(kCallWithLast + 1), nullptr);
        EXPECT_EQ(Labels(view->GetMenuBar()->GetMenu(5)),
                  (std::vector<std::wstring>{L"About", L"Help", L"Privacy policy",
                                             L"Legal information", L"Diagnostics"}));
    }
    UpdateMenus();
    // An item's id is the first id of its range plus the index of the role: "r7" has index 7 and
    // so ticks kRoleFirst + 7.
    EXPECT_TRUE(Item(kRoleFirst + 7)->IsChecked());
    EXPECT_FALSE(Item(kRoleFirst + 8)->IsChecked());
    EXPECT_EQ(Label(kCallAs), L"Calling as Role 7 role");
    EXPECT_TRUE(Item(kCallAsFirst + 7)->IsChecked());

    // The two role menus act differently. Choosing under kRole publishes the role, here "r3",
    // while choosing under kCallAs sets the role in the options of the next call and renames the
    // submenu.
    Command(kRoleFirst + 3);
    EXPECT_EQ(services.published, std::vector<std::wstring>{L"r3"});
    Command(kCallAsFirst + 4);
    EXPECT_EQ(services.options.role, L"r4");
    EXPECT_EQ(Label(kCallAs), L"Calling as Role 4 role");

    // A smaller configuration must take away what the larger one brought, the two policy links
    // included.
    services.Provision(viewtest::ConfigurationDocument(1, 1, {}));
    EXPECT_EQ(Labels(view->GetMenuBar()->GetMenu(5)),
              (std::vector<std::wstring>{L"About", L"Help", L"Diagnostics"}));
    EXPECT_EQ(Submenu(kRole)->GetMenuItemCount(), 1u);
}

// A stored place is matched by its id: "p3" ticks index 3 and names the submenu. An id that
// matches none leaves the plain label and no tick but stays enabled. With call control on, the
// stored "p1" is disregarded and the submenu is disabled.
TEST_F(FrameTest, CallWithShowsAndChecksTheAnswerPlaceOfTheNextCall) {
    struct Case {
        const wchar_t* storedPlace;
        bool callControl;
        std::wstring label;
        int checked;  // index of the checked place, -1 for none
        bool enabled;
    };
    const Case cases[] = {
        {L"p3", false, L"Calling with Place 3", 3, true},
        {L"elsewhere", false, L"Call With", -1, true},
        {L"p1", true, L"Call Using Call Control", -1, false},
    };
    services.Provision(viewtest::ConfigurationDocument(0, 5, {}));
    for (const Case& c : cases) {
        // Place and call control are stored before the view is built, as the case is about what a
        // new view reads.
        services.settings->SetAnswerPlaceType(c.storedPlace);
        {
            mdl::SettingsChangeSet control(*services.settings, 1);
            control.SetInt(L"/general/enable-call-control", c.callControl ? 1 : 0);
        }
        Build();
        services.FireAccountEvent(Event::kRegistered);
        UpdateMenus();
        EXPECT_EQ(Label(kCallWith), c.label) << c.storedPlace;
        EXPECT_EQ(Enabled(kCallWith), c.enabled) << c.storedPlace;
        // A checked value of -1 equals no index from 0 to 4, so those cases demand that every
        // place is unticked.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Item(kCallWithFirst + i)->IsChecked(), i == c.checked) << c.storedPlace;
        view->CloseForExit();
        view = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
}

TEST_F(FrameTest, ChoosingAnAnswerPlaceStoresItAndTellsTheContactList) {
    services.Provision(viewtest::ConfigurationDocument(0, 5, {}));
    Build();
    services.FireAccountEvent(Event::kRegistered);
    std::vector<std::wstring> devices;
    // The handler writes to a local, while the view lives on until TearDown. The connection is
    // declared after the vector, so it is destroyed before it.
    auto keep = view->ConnectDevice([&devices](const std::wstring& d) { devices.push_back(d); });
    // Places count from 0, so offset 4 is the last of the five. The choice must reach the options
    // of the next call, the stored setting, the signal and the label.
    Command(kCallWithFirst + 4);
    EXPECT_EQ(services.options.device, L"p4");
    EXPECT_EQ(services.settings->GetAnswerPlaceType(), L"p4");
    EXPECT_EQ(devices, std::vector<std::wstring>{L"p4"});
    EXPECT_EQ(Label(kCallWith), L"Calling with Place 4");
    // A place the configuration no longer has changes nothing.
    Command(kCallWithFirst + 20);
    EXPECT_EQ(services.options.device, L"p4");
}

TEST_F(FrameTest, CallAndAttendantCommandsFireTheirOperations) {
    Build(true);
    services.FireAccountEvent(Event::kRegistered);
    std::vector<int> calls, attendant;
    // The signals carry an enum, turned into its number here, so the tables below also fix the
    // numeric values: reordering the enum makes this test fail.
    auto a = view->ConnectCallOperation(
        [&calls](const gui::MenuCallOperation& op) { calls.push_back(static_cast<int>(op)); });
    auto b = view->ConnectAttendantOperation([&attendant](const gui::MenuAttendantOperation& op) {
        attendant.push_back(static_cast<int>(op));
    });
    const std::pair<int, int> callCases[] = {{kAnswer, 0},         {kHangup, 1}, {kTransfer, 5},
                                             {kTransferBypass, 6}, {kHold, 2},   {kPark, 9},
                                             {kRequeue, 10}};
    for (const auto& [id, value] : callCases) {
        // Cleared for each command, so the comparison also fails when a command fires twice or
        // fires a second operation.
        calls.clear();
        EXPECT_TRUE(Command(id)) << id;
        EXPECT_EQ(calls, std::vector<int>{value}) << id;
    }
    const std::pair<int, int> attendantCases[] = {{kSendSms, 2},    {kStartChat, 3},
                                                  {kCallsUp, 4},    {kCallsDown, 5},
                                                  {kContactsUp, 6}, {kContactsDown, 7}};
    for (const auto& [id, value] : attendantCases) {
        attendant.clear();
        EXPECT_TRUE(Command(id)) << id;
        EXPECT_EQ(attendant, std::vector<int>{value}) << id;
    }
    // Without a transferable call the transfer commands go on unhandled.
    attendant.clear();
    EXPECT_FALSE(Command(kBlindTransfer));
    EXPECT_FALSE(Command(kAttendedTransfer));
    EXPECT_TRUE(attendant.empty());

    // The three handlers add 1, 10 and 100, so after three commands a sum of 111 means that each
    // signal fired once; two input signals and one for the contacts would give 102.
    int focus = 0;
    auto c = view->ConnectFocusInput([&focus] { ++focus; });
    auto d = view->ConnectFocusCallList([&focus] { focus += 10; });
    auto e = view->ConnectFocusFirstContact([&focus] { focus += 100; });
    Command(kGoToInput);
    Command(kGoToCalls);
    Command(kGoToContacts);
    EXPECT_EQ(focus, 111);

    // These are check items: the new value comes from the tick in the event and is not a flip of
    // the old one, which is why kIntrude is sent with both values.
    Command(kBypassNextCall, true);
    Command(kIntrude, true);
    EXPECT_TRUE(services.options.bypassDiversion);
    EXPECT_TRUE(services.options.intrude);
    Command(kIntrude, false);
    EXPECT_FALSE(services.options.intrude);
}

TEST_F(FrameTest, ServiceCommandsOpenTheProvisionedPagesForTheUser) {
    services.Provision(
        viewtest::ConfigurationDocument(0, 0,
                                        {{"unified-messaging-url", "https://lab.test/um"},
                                         {"edit-contacts-url", "https://lab.test/contacts"},
                                         {"book-conference-url", "https://lab.test/meet?lang=en"},
                                         {"call-routing-url", "https://lab.test/routing"},
                                         {"nightmode-url", "https://lab.test/night"}}));
    Build();
    services.FireAccountEvent(Event::kRegistered);
    struct Case {
        int id;
        std::wstring title;
        std::wstring address;
    };
    // The user is added with "?" when the address has no query and with "&" when it has:
    // "meet?lang=en" becomes "meet?lang=en&user=...". Adding a contact appends its operation as
    // well, and the night mode page is opened without a user.
    const Case cases[] = {
        {kInbox, L"Inbox", L"https://lab.test/um?user=alice@lab.test"},
        {kAddContact, L"Add contact",
         L"https://lab.test/contacts?user=alice@lab.test&operation=add"},
        {kScheduleMeet, L"Schedule Meet", L"https://lab.test/meet?lang=en&user=alice@lab.test"},
        {kCallRouting, L"Call Routing", L"https://lab.test/routing?user=alice@lab.test"},
        {kOverrideNightmode, L"Override nightmode", L"https://lab.test/night"},
    };
    for (const Case& c : cases) {
        // Emptied so that entry 0 belongs to the command of this round.
        services.browserFrames.clear();
        UpdateMenus();
        EXPECT_TRUE(Enabled(c.id)) << c.id;
        Command(c.id);
        ASSERT_EQ(services.browserFrames.size(), 1u) << c.id;
        EXPECT_EQ(services.browserFrames[0].first, c.title);
        EXPECT_EQ(services.browserFrames[0].second, c.address);
    }
    Command(kPreferences);
    EXPECT_EQ(services.dialogs, std::vector<std::string>{"preferences"});
}

TEST_F(FrameTest, MyHomeOpensTheAddressInTheUsersBrowser) {
    // A small script plays the browser: it appends its first argument to a record file, from which
    // the test reads the address that was opened.
    const std::filesystem::path record = services.dir.Path() / "browser.txt";
    const std::filesystem::path browser = services.dir.Path() / "browser.sh";
    {
        // The inner block closes the script before it is run; a file still open for writing may be
        // incomplete, and Linux refuses to execute it.
        std::ofstream script(browser);
        script << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    }
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    testsupport::ScopedEnv env;
    env.Set("BROWSER", browser.string());
    services.Provision(viewtest::ConfigurationDocument(
        0, 0, {{"self-provisioning-url", "https://lab.test/home"}}));
    Build();
    services.FireAccountEvent(Event::kRegistered);
    Command(kMyHome);
    // An assertion and not an expectation, because file_size below throws when the file does not
    // exist.
    ASSERT_TRUE(PumpUntil([&record] { return std::filesystem::exists(record); }));
    // The shell creates the file for the redirection before echo writes to it, so its existence
    // alone does not mean the address is there.
    PumpUntil([&record] { return std::filesystem::file_size(record) > 0; });
    std::ifstream in(record);
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(opened, "https://lab.test/home");
}

TEST_F(FrameTest, TheCloseBoxMinimisesAndOnlyCloseForExitEndsTheView) {
    Build();
    int closing = 0;
    auto keep = view->ConnectClosing([&closing] { ++closing; });
    // A known size other than the minimised one, to be found again in the settings after the exit.
    view->SetSize(120, 90, 700, 500);
    guitest::Settle();
    view->Close();
    ASSERT_TRUE(PumpUntil([this] { return view->IsIconized(); }));
    // Closing a view that is already minimised must signal again, hence the count of 2, and still
    // not destroy it. The pumping gives a wrongly scheduled destruction time to happen.
    view->Close();
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(closing, 2);
    EXPECT_TRUE(view->IsIconized());
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u);

    view->Show();
    ASSERT_TRUE(PumpUntil([this] { return !view->IsIconized(); }));
    guitest::Settle();
    // Taken while the window is restored and settled, and before CloseForExit, after which the
    // view may not be touched.
    const wxRect placed = view->GetRect();
    view->CloseForExit();
    view = nullptr;
    ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    // Width and height are written on exit; had the minimised state been stored, they would not
    // match the rectangle read above.
    EXPECT_EQ(services.settings->GetInt(L"/view/Standard/w"), placed.width);
    EXPECT_EQ(services.settings->GetInt(L"/view/Standard/h"), placed.height);
}

TEST_F(FrameTest, RestoreStateAppliesTheStoredGeometry) {
    {
        // Written before Build, since RestoreState reads the geometry there. The width of 640 is
        // taken as stored, while the height of 40 is raised to the least height of 100.
        mdl::SettingsChangeSet stored(*services.settings, 1);
        stored.SetInt(L"/view/Standard/x", 200);
        stored.SetInt(L"/view/Standard/y", 150);
        stored.SetInt(L"/view/Standard/w", 640);
        stored.SetInt(L"/view/Standard/h", 40);
    }
    Build();
    EXPECT_EQ(view->GetSize(), wxSize(640, 100));
}

TEST_F(FrameTest, AttentionFlashEndsAfterTwoSecondsUnlessItIsAnError) {
    Build();
    view->RequestUserAttention(wxUSER_ATTENTION_INFO);
    EXPECT_TRUE(view->IsFlashing());
    Pump(std::chrono::milliseconds(1200));
    // A second request does not restart the two seconds.
    view->RequestUserAttention(wxUSER_ATTENTION_INFO);
    // 2400 ms have passed since the first request. Two seconds counted from it are over, whereas a
    // restart at 1200 ms would keep the flash going until 3200 ms.
    Pump(std::chrono::milliseconds(1200));
    EXPECT_FALSE(view->IsFlashing());

    view->RequestUserAttention(wxUSER_ATTENTION_ERROR);
    // Longer than the two seconds that end an ordinary request, so an error is shown to last until
    // StopFlashing.
    Pump(std::chrono::milliseconds(2500));
    EXPECT_TRUE(view->IsFlashing());
    view->StopFlashing();
    EXPECT_FALSE(view->IsFlashing());
}

TEST_F(FrameTest, CallsOnOtherDevicesAreAnnouncedAsTheSettingsSay) {
    struct Case {
        bool visual, sound, whileInCall, localCall;
        bool flashes;
        std::vector<std::wstring> sounds;
    };
    // The visual notice depends on its own switch alone. The sound is dropped during a local call
    // unless the while-in-call switch is on, and then the soft variant is played instead of the
    // normal one.
    const Case cases[] = {
        {false, false, false, false, false, {}},
        {true, false, false, false, true, {}},
        {false, true, false, false, false, {L"remote_call.wav"}},
        {false, true, false, true, false, {}},
        {true, true, true, true, true, {L"remote_call_alert_soft.wav"}},
    };
    // One view serves all the cases, so the switches have to be read when a call arrives and not
    // when the view is built.
    Build();
    for (const Case& c : cases) {
        {
            mdl::SettingsChangeSet notices(*services.settings, 1);
            notices.SetBool(L"/notifications/remote-calls-visual", c.visual);
            notices.SetBool(L"/notifications/remote-calls-sound", c.sound);
            notices.SetBool(L"/notifications/remote-calls-sound-while-in-call", c.whileInCall);
        }
        // A channel in this list is what counts as a local call, so leftovers of the case before
        // must go.
        services.calls.calls.clear();
        if (c.localCall)
            services.calls.calls.push_back(std::make_shared<testsupport::FakeCallChannel>());
        services.sounds.clear();
        services.remoteCalls = 1;
        services.remoteCallCreated();
        EXPECT_EQ(view->IsFlashing(), c.flashes) << c.visual << c.sound << c.localCall;
        EXPECT_EQ(services.sounds, c.sounds) << c.visual << c.sound << c.localCall;
        // The end of the remote call has to stop both parts of the notice, whichever of them were
        // started.
        services.remoteCalls = 0;
        services.remoteCallRemoved();
        EXPECT_FALSE(view->IsFlashing());
        EXPECT_EQ(*services.playing, 0);
    }
    // A sound that cannot play leaves the rest of the notice alone.
    services.soundFails = true;
    services.remoteCallCreated();
    EXPECT_TRUE(view->IsFlashing());
}

TEST_F(FrameTest, NotificationSlidesInCentredBelowTheTopOfTheView) {
    Build();
    view->SetSize(100, 80, 800, 600);
    // The window manager places the view in answer: the notice reads the place it gave.
    guitest::WaitShown(view);
    ASSERT_TRUE(PumpUntil([this] { return view->GetSize() == wxSize(800, 600); }));
    const std::wstring text = L"Your call was moved to another device";
    wxClientDC dc(view);
    dc.SetFont(view->GetFont());
    // The expected place is worked out from the text measured in the view's font, so the notice
    // has to use that font too.
    const int textWidth = dc.GetTextExtent(text).x;
    const wxPoint origin = view->GetPosition();
    view->ShowNotification(text);
    NotificationWindow* notice = nullptr;
    // The notice is a top-level window of its own, so it is looked up in the toolkit's list by its
    // type.
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* found = dynamic_cast<NotificationWindow*>(window)) notice = found;
    }
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->GetParent(), view);
    // The notice is 30 pixels wider than its text and centred on the 800 pixel view. With the view
    // at x 100 and a text of 250 it is 280 wide and starts at 100 + 400 - 140 = 360.
    EXPECT_EQ(notice->GetPosition().x, origin.x + 800 / 2 - (textWidth + 30) / 2);
    // The wait ends once the notice is 40 pixels below the view's top or after three seconds; the
    // exact comparison that follows catches a slide that stops short or runs too far.
    PumpUntil([notice, origin] { return notice->GetPosition().y >= origin.y + 40; },
              std::chrono::seconds(3));
    EXPECT_EQ(notice->GetPosition().y, origin.y + 40);
}

TEST_F(FrameTest, ScreenshotWithTheCallMenuOpen) {
    // Roles, places and pages are provisioned so that the pictured menu and toolbar have their
    // entries filled and enabled.
    services.Provision(
        viewtest::ConfigurationDocument(3, 3,
                                        {{"unified-messaging-url", "https://lab.test/um"},
                                         {"call-routing-url", "https://lab.test/routing"},
                                         {"self-provisioning-url", "https://lab.test/home"}}));
    for (int i = 0; i < 3; ++i)
        services.roles.emplace_back(L"r" + std::to_wstring(i), L"Role " + std::to_wstring(i));
    services.settings->SetAnswerPlaceType(L"p1");
    services.FireAccountEvent(Event::kRegistered);
    Build();
    view->SetSize(60, 40, 700, 500);
    guitest::WaitShown(view);
    view->SetFocus();
    ASSERT_TRUE(guitest::PressKey(view, 'c', wxMOD_ALT));
    ASSERT_TRUE(PumpUntil(testsupport::MenuOpen)) << "Alt+C opened no menu";

    const std::filesystem::path shot = guitest::ArtefactFolder() / "main-frame.png";
    // The picture is first written under a name with the process id and then renamed within the
    // same folder, so runs side by side do not write into one file and a reader does not meet a
    // half-written one.
    const std::filesystem::path partial =
        guitest::ArtefactFolder() / ("main-frame-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(partial));
    std::filesystem::rename(partial, shot);
    EXPECT_TRUE(guitest::PressKey(view, WXK_ESCAPE));
    EXPECT_TRUE(PumpUntil([] { return !testsupport::MenuOpen(); })) << "Escape left the menu open";
    // A rough lower bound on the size, to notice a picture with next to nothing in it.
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}

TEST_F(FrameTest, ABuiltWindowShowsTheStoredDiagnosticsSwitch) {
    for (const bool collecting : {false, true}) {
        // Stored before the view is built, so the tick and the mail command must come from the
        // setting and not from a call to SetDiagnosticsCollecting by the test.
        services.settings->SetDebugLogsEnabled(collecting);
        Build();
        EXPECT_EQ(Item(kCollectDiagnostics)->IsChecked(), collecting);
        EXPECT_EQ(Enabled(kEmailDiagnostics), collecting) << "mail only what was collected";
        view->CloseForExit();
        view = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
}

}  // namespace
