#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "core/engine/signinfixture.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/useraccountevent.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "presence/ziruderwindow.h"
#include "support/freeport.h"
#include "support/scopedenv.h"
#include "support/sippserver.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/linkbutton.h"
#include "toolkit/listitem.h"
#include "toolkit/notificationwindow.h"
#include "views/standardziruderhandler.h"

namespace {

using Event = mdl::UserAccountEvent;
using Cards = std::vector<std::wstring>;
using guitest::Pump;
using guitest::PumpUntil;

// A configuration with the emergency warning and the required version a test chooses.
std::string Configuration(const std::string& emergencyWarning, const std::string& version) {
    // The warning goes in as raw XML, so a caller passes the whole emergency-warning element. An
    // empty string leaves the element out, which the tests use to get the default warning;
    // switching it off takes an element with enabled="false".
    return "<user-info><user-settings>" + emergencyWarning +
           "</user-settings><server-messages><upgrade><required-version>" + version +
           "</required-version></upgrade></server-messages></user-info>";
}

// Each published card: an exclamation mark for its icon, then its texts with links in
// brackets; sorted.
Cards ShownCards(const mdl::IZiruDerManager& registry) {
    // For example, a card with icon 1, the text "Failed" and a clickable member "more..." becomes
    // "! Failed [more...]".
    Cards cards;
    for (const mdl::IZiruDerItem* card : registry.GetItems()) {
        // Icon 1 is the one that gets a mark; a card with another icon starts with its first text,
        // so a wrong icon shows up as a missing exclamation mark.
        std::wstring shown = card->GetIcon() == 1 ? L"!" : L"";
        for (const mdl::IZiruDerItemMember* member : card->GetMembers()) {
            const std::wstring text = member->GetText();
            // Skipped before the separator is added, so a member without text leaves no double
            // space.
            if (text.empty()) continue;
            if (!shown.empty()) shown += L" ";
            shown +=
                member->GetClickMode() == mdl::ZiruDerClickMode::Click ? L"[" + text + L"]" : text;
        }
        cards.push_back(shown);
    }
    // Sorting makes the comparison independent of the order in which the registry holds the cards.
    // Expected lists must therefore be written sorted too: "! The SIP registrar..." comes before
    // "Sign in failed", because the exclamation mark sorts before letters.
    std::sort(cards.begin(), cards.end());
    return cards;
}

// A contact list whose watches of the list and of the line state the test ends; nothing else
// happens in it.
class EndingContactList final : public mdl::IContactListManager {
public:
    // The signal runs its slots before this returns, so a test can look at the cards on the next
    // line.
    void EndLineState(long code) { dialogListTerminated_(code); }
    void EndList(long code) { presenceListFailed_(code); }

    // A null connection stands for a signal this list never raises. The dialog list and presence
    // list methods are the two that return a live one.
    Connection ConnectRemoteContactsChanged(
        std::function<void(const RemoteContacts&, const RemoteContacts&)>) override {
        return nullptr;
    }
    Connection ConnectRemoteContactsCleared(std::function<void(long)>) override { return nullptr; }
    Connection ConnectLocalSearchFailed(
        std::function<void(const std::wstring&, const std::wstring&, int)>) override {
        return nullptr;
    }
    Connection ConnectLocalContactsChanged(
        std::function<void(const ListContacts&, std::uint32_t, const ListContacts&)>) override {
        return nullptr;
    }
    Connection ConnectDirectEntryAdded(
        std::function<void(std::shared_ptr<mdl::DirectEntryListContact>)>) override {
        return nullptr;
    }
    Connection ConnectDirectEntryRemoved(
        std::function<void(std::shared_ptr<mdl::DirectEntryListContact>)>) override {
        return nullptr;
    }
    Connection ConnectSearchStarted(std::function<void()>) override { return nullptr; }
    Connection ConnectSearchAnswered(std::function<void()>) override { return nullptr; }
    Connection ConnectDialogListTerminated(std::function<void(long)> slot) override {
        // The scoped connection cuts the slot off when its last owner lets go of it, so a watcher
        // must keep the returned pointer for as long as it wants to be told.
        return std::make_shared<boost::signals2::scoped_connection>(
            dialogListTerminated_.connect(std::move(slot)));
    }
    Connection ConnectPresenceListFailed(std::function<void(long)> slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(
            presenceListFailed_.connect(std::move(slot)));
    }
    Connection ConnectHighlightChanged(std::function<void(const RemoteContacts&, bool)>) override {
        return nullptr;
    }
    Connection ConnectCalendarAccessDenied(std::function<void(long)>) override { return nullptr; }
    void Search(const std::wstring&) override {}
    std::wstring GetSearchText() const override { return L""; }
    RemoteContacts GetRemoteContacts() const override { return {}; }
    std::vector<std::shared_ptr<mdl::LocalListContact>> GetLocalContacts() const override {
        return {};
    }
    std::shared_ptr<mdl::DirectEntryListContact> GetDirectEntryContact() const override {
        return nullptr;
    }
    std::wstring GetLocalSourceName() const override { return L""; }
    void SetHighlight(bool) override {}
    bool IsHighlighted() const override { return false; }

private:
    boost::signals2::signal<void(long)> dialogListTerminated_;
    boost::signals2::signal<void(long)> presenceListFailed_;
};

// The main view's card strip and the poster of its status cards, over the account as the test
// tells it.
class StatusCardsTest : public testing::Test {
public:
    void SetUp() override {
        // Created with new and never deleted here: a wxWidgets top-level window is taken down by
        // closing it, which TearDown does.
        view = new viewtest::TestView(false, false);
        services.mainView = view;
        view->BuildLayout();
        gui::AbstractPanel* content = view->GetContentPanel();
        // The strip is a child of the content panel, which destroys it, so the fixture keeps a
        // plain pointer. It shares the registry with the handler: the handler posts into it and
        // the strip shows what is there.
        strip = new gui::ZiruDerPanel(registry, content, content->GetMainSizer(), wxHORIZONTAL);
        view->SetSize(480, 300);
        view->Show();
        // Clicks and screenshots need a window that is really on the screen.
        guitest::WaitShown(view);
    }
    void TearDown() override {
        // The handler goes first, while the view it was built on still exists.
        handler.reset();
        view->CloseForExit();
        services.mainView = nullptr;
        // Closing finishes in the event loop. Waiting for the list of top-level windows to empty
        // keeps this view, or a notice it opened, from being met by the next test.
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    void Post(std::shared_ptr<Event> event) {
        // Stored before the signal goes out, so that a slot which looks up the last event finds
        // the one being announced.
        services.lastEvent = event;
        services.accountEvents(event);
        view->Layout();
        // Gives the strip a moment of event handling after the layout, so that a test can look for
        // a link and click it right after posting.
        Pump(std::chrono::milliseconds(20));
    }
    // An event without details, which is not the same as one whose details are zero: an idle event
    // without details offers "[Sign in]", while idle with leave reason 0 offers the installation.
    void Post(int type) { Post(std::make_shared<Event>(type)); }
    void StartHandler() {
        // Making the handler is what posts the cards for the state already in the services, so a
        // test fills those first. When a handler exists it must be reset beforehand, since the
        // assignment builds the new one before it destroys the old.
        handler = std::make_unique<gui::StandardZiruDerHandler>(*view, registry);
        view->Layout();
    }

    Cards Shown() const { return ShownCards(*registry); }

    // The link control the strip shows for `label`; null when there is none.
    gui::LinkButton* Link(const std::wstring& label) const {
        // Looks at the direct children of the strip's rows and returns the first link whose label
        // matches exactly, including a final full stop.
        for (gui::ListItem* row : strip->GetListWindow()->GetItems()) {
            for (wxWindow* child : row->GetChildren()) {
                // A row also holds children that are not links; the cast passes over them.
                auto* link = dynamic_cast<gui::LinkButton*>(child);
                if (link != nullptr && link->GetLabel().ToStdWstring() == label) return link;
            }
        }
        return nullptr;
    }
    // The assertion needs a function that returns void. When a click fails, it leaves this helper,
    // and the test that called it runs on with the failure recorded.
    void Click(wxWindow* window) { ASSERT_TRUE(guitest::Click(window)); }
    // Clicks the link `label` and gives the text of the notice it opens, which then goes;
    // empty when either is missing.
    std::wstring ShownDetails(const std::wstring& label) {
        gui::LinkButton* link = Link(label);
        if (link == nullptr) return L"";
        Click(link);
        wxWindow* notice = nullptr;
        // The notice is a top-level window of its own and not a child of the view, so it is looked
        // for among all of them until it appears or the wait ends.
        PumpUntil([&] {
            for (wxWindow* window : wxTopLevelWindows) {
                if (dynamic_cast<NotificationWindow*>(window) != nullptr) notice = window;
            }
            return notice != nullptr;
        });
        if (notice == nullptr) return L"";
        // The text is found by "staticText", the name wxWidgets gives a static text by default.
        wxWindow* details = wxWindow::FindWindowByName("staticText", notice);
        // Copied out here, as the control is destroyed along with the notice below.
        const std::wstring text = details != nullptr ? details->GetLabel().ToStdWstring() : L"";
        // The notice lies over the strip.
        notice->Destroy();
        // A top-level window that is destroyed goes away in the event loop and not at once, so the
        // loop has to run before the strip is clicked again.
        guitest::Settle();
        return text;
    }

    // Declared first and so destroyed last: the services outlive the registry and the handler even
    // when TearDown is not what ends the handler.
    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::ZiruDerPanel* strip = nullptr;
    std::unique_ptr<gui::StandardZiruDerHandler> handler;
};

// The failure number decides first: 1 gives the disabled account and 2 the expired password. With
// 0 the response counts: 403 "Bad user agent version" asks for the required version, while 500
// "Server Error" gives the refusal with its details link.
std::shared_ptr<Event> RegistrationFailed(int failure, int code, const std::wstring& phrase) {
    auto info = std::make_shared<mdl::UserAccountEventInfo>();
    info->registrationFailure = failure;
    info->sipResponseCode = code;
    info->reasonPhrase = phrase;
    return std::make_shared<Event>(Event::kRegistrationFailed, info);
}

// The meaning of a reason goes with the event type. Unregistered with 1 is a lost connection and
// with 2 a disabled account; idle with 0 asks for an installation, with 3 for a new password and
// with 4 for a sign-in.
std::shared_ptr<Event> Left(int type, int reason) {
    auto info = std::make_shared<mdl::UserAccountEventInfo>();
    info->leaveReason = reason;
    return std::make_shared<Event>(type, info);
}

// The flag has to be set along with the code, as it tells that the code is there. Codes 7, 28 and
// 60 have cards of their own in the table below; 6 stands for the rest and gets the general text
// with a details link.
mdl::RemoteSettingsFailure TransferFailure(int code) {
    mdl::RemoteSettingsFailure failure;
    failure.hasTransferCode = 1;
    failure.transferCode = code;
    return failure;
}

// The server did answer here, with a status that is not a success: 401 is told as invalid
// credentials, 500 as a general failure to contact the server.
mdl::RemoteSettingsFailure HttpFailure(int status) {
    mdl::RemoteSettingsFailure failure;
    failure.hasHttpStatus = 1;
    failure.httpStatus = status;
    return failure;
}

// Neither a status nor a transfer code is set, just an exception. This is told as an invalid
// configuration file, and the "Not signed in" card beside it has no link.
mdl::RemoteSettingsFailure Unreadable() {
    mdl::RemoteSettingsFailure failure;
    failure.hasHttpStatus = 0;
    failure.error = mdl::SettingsException();
    return failure;
}

// The account's last event when the view comes up decides its cards at once.
TEST_F(StatusCardsTest, TheAccountsStateShowsItsCardsAsTheViewComesUp) {
    // Switched off by name, because leaving the element out means the default warning. Rows that
    // are not about the warning use this to keep it out of their cards.
    const std::string noWarning = "<emergency-warning enabled=\"false\"/>";
    // The rows share one view and one registry; the loop below makes a new handler for each of
    // them.
    const struct {
        const char* name;
        std::shared_ptr<Event> event;
        // Set in the rows for a failed configuration, where the event itself says nothing about
        // the cause.
        std::optional<mdl::RemoteSettingsFailure> failure;
        std::string warning;  // the provisioned emergency-warning element
        // Matters to the default warning, which shows for "Unknown" and not for "Building 7". A
        // provisioned text shows at a known location too.
        std::wstring location;
        // In sorted order, as ShownCards gives them. An empty list means that no card may be there
        // at all.
        Cards cards;
    } cases[] = {
        {"registering",
         std::make_shared<Event>(Event::kRegistering),
         {},
         noWarning,
         L"Unknown",
         {L"Signing in..."}},
        {"getting the configuration",
         std::make_shared<Event>(Event::kGettingConfiguration),
         {},
         noWarning,
         L"Unknown",
         {L"Connecting..."}},
        {"configured",
         std::make_shared<Event>(Event::kConfigurationReceived),
         {},
         noWarning,
         L"Unknown",
         {L"Configured"}},
        {"registered, no warning",
         std::make_shared<Event>(Event::kRegistered),
         {},
         noWarning,
         L"Unknown",
         {}},
        {"registered, default warning, unknown location",
         std::make_shared<Event>(Event::kRegistered),
         {},
         "",
         L"Unknown",
         {L"! Do not use for emergency calls!"}},
        {"registered, default warning, known location",
         std::make_shared<Event>(Event::kRegistered),
         {},
         "",
         L"Building 7",
         {}},
        {"registered, provisioned text",
         std::make_shared<Event>(Event::kRegistered),
         {},
         "<emergency-warning enabled=\"true\">Dial 112 from a desk phone</emergency-warning>",
         L"Building 7",
         {L"! Dial 112 from a desk phone"}},
        {"bad user agent version",
         RegistrationFailed(0, 403, L"Bad user agent version"),
         {},
         noWarning,
         L"Unknown",
         {L"! Please install version 9.1.0.", L"Sign in failed"}},
        {"registrar error",
         RegistrationFailed(0, 500, L"Server Error"),
         {},
         noWarning,
         L"Unknown",
         {L"! The SIP registrar refused the sign in [more...]", L"Sign in failed [Sign in]"}},
        {"user disabled",
         RegistrationFailed(1, 403, L"Forbidden"),
         {},
         noWarning,
         L"Unknown",
         {L"Your account is disabled. [Sign in]"}},
        {"password expired",
         RegistrationFailed(2, 403, L"Forbidden"),
         {},
         noWarning,
         L"Unknown",
         {L"Your password has expired. [Click to reset]"}},
        {"connection lost",
         Left(Event::kUnregistered, 1),
         {},
         noWarning,
         L"Unknown",
         {L"Refreshing connection"}},
        {"left, account disabled",
         Left(Event::kUnregistered, 2),
         {},
         noWarning,
         L"Unknown",
         {L"Your account is disabled."}},
        {"idle, newer version required",
         Left(Event::kIdle, 0),
         {},
         noWarning,
         L"Unknown",
         {L"Please install version 9.1.0. [Start installation.]"}},
        {"idle, password expired",
         Left(Event::kIdle, 3),
         {},
         noWarning,
         L"Unknown",
         {L"Your password has expired. [Click to reset]"}},
        {"idle, signed out", Left(Event::kIdle, 4), {}, noWarning, L"Unknown", {L"[Sign in]"}},
        {"idle without details",
         std::make_shared<Event>(Event::kIdle),
         {},
         noWarning,
         L"Unknown",
         {L"[Sign in]"}},
        {"configuration refused",
         std::make_shared<Event>(Event::kConfigurationFailed),
         TransferFailure(7),
         noWarning,
         L"Unknown",
         {L"! Can't connect to configuration server", L"Not signed in [Sign in]"}},
        {"configuration timed out",
         std::make_shared<Event>(Event::kConfigurationFailed),
         TransferFailure(28),
         noWarning,
         L"Unknown",
         {L"! The configuration server is not responding", L"Not signed in [Sign in]"}},
        {"certificate not trusted",
         std::make_shared<Event>(Event::kConfigurationFailed),
         TransferFailure(60),
         noWarning,
         L"Unknown",
         {L"! Security alert: Unable to verify configuration server", L"Not signed in [Sign in]"}},
        {"other transfer failure",
         std::make_shared<Event>(Event::kConfigurationFailed),
         TransferFailure(6),
         noWarning,
         L"Unknown",
         {L"! Failed to contact the configuration server [more...]", L"Not signed in [Sign in]"}},
        {"credentials refused",
         std::make_shared<Event>(Event::kConfigurationFailed),
         HttpFailure(401),
         noWarning,
         L"Unknown",
         {L"! The sign in failed due to invalid credentials", L"Not signed in [Sign in]"}},
        {"server error",
         std::make_shared<Event>(Event::kConfigurationFailed),
         HttpFailure(500),
         noWarning,
         L"Unknown",
         {L"! Failed to contact the configuration server [more...]", L"Not signed in [Sign in]"}},
        {"unreadable configuration",
         std::make_shared<Event>(Event::kConfigurationFailed),
         Unreadable(),
         noWarning,
         L"Unknown",
         {L"! Invalid configuration file obtained from server", L"Not signed in"}},
        {"network lost",
         std::make_shared<Event>(Event::kNetworkLostKind2),
         {},
         noWarning,
         L"Unknown",
         {L"Searching for network connection..."}},
    };
    for (const auto& c : cases) {
        services.Provision(Configuration(c.warning, "9.1.0"));
        services.location = c.location;
        // Assigned for every row, also when empty, so that the failure of one row cannot reach the
        // next.
        services.configurationFailure = c.failure;
        services.lastEvent = c.event;
        StartHandler();
        // No events are handled in between: the cards must be in the registry by the time the
        // handler's constructor returns.
        EXPECT_EQ(Shown(), c.cards) << c.name;
        // The registry lives on after the handler, so the handler has to take its own cards back.
        // The next row also depends on this, as it starts from an empty registry.
        handler.reset();
        EXPECT_TRUE(registry->GetItems().empty()) << c.name << ": the cards outlived the view";
    }
}

TEST_F(StatusCardsTest, RegisteringClosesBothCardsAndWarnsOncePerRegistration) {
    services.Provision(Configuration("", "9.1.0"));
    StartHandler();
    Post(RegistrationFailed(0, 500, L"Server Error"));
    // The refusal with its reason is one card, and "Sign in failed [Sign in]" is the other.
    EXPECT_EQ(Shown().size(), 2u);
    // The second round shows that the warning comes back with a new registration, and that it
    // comes once: a copy left from the first round would make two cards.
    for (int round = 0; round < 2; ++round) {
        Post(Event::kRegistering);
        // Comparing the whole list checks the closing as well: in the first round both failure
        // cards must be gone, in the second the emergency warning.
        EXPECT_EQ(Shown(), Cards{L"Signing in..."});
        Post(Event::kRegistered);
        EXPECT_EQ(Shown(), Cards{L"! Do not use for emergency calls!"}) << round;
    }
    // A lost connection takes the emergency warning down too, as the account is no longer
    // registered.
    Post(Left(Event::kUnregistered, 1));
    EXPECT_EQ(Shown(), Cards{L"Refreshing connection"});
}

TEST_F(StatusCardsTest, ALogoutFromAQueueForInactivityIsToldOncePerLogout) {
    auto queue = [](const std::wstring& id, const std::wstring& name, bool active,
                    const std::wstring& reason) {
        mdl::QueueInfo info;
        info.id = id;
        info.description = name;
        info.active = active;
        info.reason = reason;
        return info;
    };
    // The card names the queue by its description, "Support", and not by its id, "q1".
    const Cards support{L"You were logged out from queue Support due to inactivity"};
    // Present before the view: told as it comes up.
    services.queues.Replace({queue(L"q1", L"Support", false, L"inactive")});
    // The logout is already in the queue list, so the handler must read the list when it is made
    // and not just wait for changes.
    StartHandler();
    EXPECT_EQ(Shown(), support);
    const mdl::IZiruDerItem* notice = registry->GetItems().front();
    EXPECT_EQ(notice->GetType(), 1);
    EXPECT_TRUE(notice->IsClosable()) << "the user may close it before its half hour is up";

    // Later statistics of the same logout, and queues left for other reasons, add nothing.
    services.queues.Publish({queue(L"q1", L"Support", false, L"inactive"),
                             queue(L"q2", L"Sales", false, L"manual"),
                             queue(L"q3", L"Billing", true, L"inactive")});
    // Each queue is left out for its own reason: q1 was already logged out, q2 went with the
    // reason "manual", and q3 is still active although its reason reads "inactive".
    EXPECT_EQ(Shown(), support);

    // Logged in again and out again: a second logout, a second notice.
    services.queues.Publish({queue(L"q1", L"Support", true, L"")});
    // Logging in again does not withdraw the notice about the earlier logout.
    EXPECT_EQ(Shown(), support);
    // q1 was active in the last statistics, so this is a new logout. q2 was told as "manual"
    // before, and now counts because its reason has become "inactive".
    services.queues.Publish(
        {queue(L"q1", L"Support", false, L"inactive"), queue(L"q2", L"Sales", false, L"inactive")});
    // Three cards: one for Sales, and two with the same words for the two logouts from Support.
    // The parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(Shown(), (Cards{L"You were logged out from queue Sales due to inactivity", support[0],
                              support[0]}));
    view->Layout();
    guitest::AwaitPainted();
    const auto shot = guitest::ArtefactFolder() / "status-notices-queue-inactivity.png";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
}

TEST_F(StatusCardsTest, TheMessagesCardCountsMissedCallsAndNewMessagesWithTheirLinks) {
    viewtest::TestMwiManager mwi;
    services.mwi = &mwi;
    // Counts known before the view: shown as it comes up; the inbox is provisioned.
    services.Provision(viewtest::ConfigurationDocument(
        0, 0, {{"unified-messaging-url", "https://lab.test/inbox"}}));
    // The pairs are new and old counts for voice messages, fax messages and missed calls. The card
    // adds up the new messages, 3 + 1 = 4, and takes the 2 new missed calls on their own.
    mwi.Publish({3, 5}, {1, 0}, {2, 0});
    StartHandler();
    // The picture names are member texts like the others, so they appear in the string and the
    // test also checks which pictures are used.
    EXPECT_EQ(Shown(), (Cards{L"ziruder_missed.png [2 missed calls] new_message.png 4 new "
                              L"messages [Inbox]"}));
    const mdl::IZiruDerItem* card = registry->GetItems().front();
    // Old messages are told in the tooltip and not in the card's text. They follow a slash when
    // there are some: 3 new and 5 old give (3/5), while 1 new fax and none old give (1).
    EXPECT_EQ(card->GetMembers()[2]->GetToolTip(), L"Voice Messages: (3/5)\nFax Messages: (1)");
    EXPECT_EQ(card->GetMembers()[4]->GetToolTip(), L"Goto My Inbox");
    view->Layout();
    guitest::AwaitPainted();
    const auto shot = guitest::ArtefactFolder() / "status-notices-messages.png";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));

    ASSERT_NE(Link(L"2 missed calls"), nullptr);
    Click(Link(L"2 missed calls"));
    // The click reaches its target through the event loop, hence the wait. Comparing with 1 also
    // rules out a link that fires twice.
    EXPECT_TRUE(PumpUntil([&] { return view->missedShown == 1; }));
    ASSERT_NE(Link(L"Inbox"), nullptr);
    Click(Link(L"Inbox"));
    ASSERT_TRUE(PumpUntil([&] { return !services.browserFrames.empty(); }));
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix. What follows the user's name in the address is left open, and is printed
    // when the test fails.
    EXPECT_EQ(services.browserFrames[0].second.rfind(L"https://lab.test/inbox?user=alice@", 0), 0u)
        << services.browserFrames[0].second;
    EXPECT_EQ(Shown().size(), 1u) << "its links leave the card";

    // One of each, as the words say it; the second log interface links the inbox only while
    // messages wait, and opens the history page.
    services.settings->SetLogApi2(true);
    // One new voice message and one new missed call, to get the singular words. The 4 old missed
    // calls must leave no trace in the text.
    mwi.Publish({1, 0}, {}, {1, 4});
    EXPECT_EQ(Shown(), (Cards{L"ziruder_missed.png [1 missed call] new_message.png 1 new message "
                              L"[Inbox]"}));
    // No old voice messages and no fax messages at all: both the slash and the fax line fall away.
    EXPECT_EQ(registry->GetItems().front()->GetMembers()[2]->GetToolTip(), L"Voice Messages: (1)");
    guitest::Settle();
    Click(Link(L"Inbox"));
    // The same label now leads to the history page inside the view instead of to the browser.
    EXPECT_TRUE(PumpUntil([&] { return view->historyShown == 1; }));
    // The missed call stays while the message part goes, and the inbox link with it, because this
    // log interface ties the link to waiting messages.
    mwi.Publish({}, {}, {1, 0});
    EXPECT_EQ(Shown(), (Cards{L"ziruder_missed.png [1 missed call]"}));

    // Only old messages and calls: no card; the subscription's end takes it away as well.
    mwi.Publish({0, 7}, {0, 2}, {0, 9});
    EXPECT_EQ(Shown(), Cards{});
    // Brings the card back, so that the end of the subscription has something to take away.
    mwi.Publish({2, 0}, {}, {});
    EXPECT_EQ(Shown().size(), 1u);
    mwi.Terminate();
    EXPECT_EQ(Shown(), Cards{});
}

TEST_F(StatusCardsTest, ALostLineStatePostsANoticeWhoseLinkTellsTheCode) {
    EndingContactList list;
    services.contactList = &list;
    StartHandler();
    // Its own stop ends the watch without a code: nothing to tell.
    list.EndLineState(0);
    // Code 0 is silent for the line state. The contact list differs: there a 0 is told, in words.
    EXPECT_EQ(Shown(), Cards{});
    list.EndLineState(503);
    EXPECT_EQ(Shown(), Cards{L"! Failed to read incall information. Retrying... [more..."
                             L"]"});
    const mdl::IZiruDerItem* card = registry->GetItems().front();
    EXPECT_EQ(card->GetType(), 1);
    EXPECT_TRUE(card->IsClosable());
    view->Layout();
    guitest::Settle();
    // The card itself keeps to general words; the code that ended the watch, 503, is found behind
    // the link.
    EXPECT_EQ(ShownDetails(L"more..."), L"Line state: The request failed: 503");
    EXPECT_EQ(Shown().size(), 1u) << "the link leaves the card";
}

// A list the server node ends for another node (481, 504) is made anew there without a word;
// any other end is told, a missing NOTIFY in words instead of a code.
TEST_F(StatusCardsTest, AFailedContactListPostsANoticeUnlessTheServerNodeMovedIt) {
    EndingContactList list;
    services.contactList = &list;
    StartHandler();
    const Cards notice{L"! Failed to read your contact list. Retrying... [more...]"};
    // The silent codes stand first, while the registry is still empty, so an empty result shows
    // that nothing was posted.
    const struct {
        long code;
        Cards cards;
        std::wstring detail;
    } cases[] = {
        {481, {}, L""},
        {504, {}, L""},
        {0, notice, L"PresenceList Subscription failed: no notify"},
        {403, notice, L"PresenceList Subscription failed: 403"},
    };
    for (const auto& c : cases) {
        // Adds the code to the message of every check in this round, as the checks themselves do
        // not name it.
        SCOPED_TRACE(c.code);
        list.EndList(c.code);
        EXPECT_EQ(Shown(), c.cards);
        // Nothing was posted, so there is no card to take from the front of the list below.
        if (c.cards.empty()) continue;
        // Still used after the details were opened, which works because opening them leaves the
        // card in the registry.
        mdl::IZiruDerItem* card = registry->GetItems().front();
        EXPECT_EQ(card->GetType(), 1);
        EXPECT_TRUE(card->IsClosable());
        view->Layout();
        guitest::Settle();
        EXPECT_EQ(ShownDetails(L"more..."), c.detail);
        // Closed by the user before the next.
        card->RequestClose();
        // The close request is carried out by the event loop. The registry must be empty before
        // the next code, or the notice of this round could pass for that of the next.
        ASSERT_TRUE(PumpUntil([&] { return Shown().empty(); }));
    }
}

TEST_F(StatusCardsTest, LinksSignInAgainOpenThePasswordResetAndShowTheDetails) {
    const std::filesystem::path record = services.dir.Path() / "browser.txt";
    const std::filesystem::path browser = services.dir.Path() / "browser.sh";
    // A small script takes the place of the browser and appends the address it is given to the
    // record. The temporary stream is closed at the end of this statement, so the script is
    // complete before anything runs it.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    // A newly written file is not executable; without this the script could not be started.
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    testsupport::ScopedEnv env;
    // BROWSER is the variable that desktop tools on Unix consult for the browser to start, so the
    // link ends up in the script.
    env.Set("BROWSER", browser.string());
    services.settings->SetString(L"/server/address", L"https://lab.test", false);
    services.Provision(Configuration("", "9.1.0"));
    StartHandler();

    Post(RegistrationFailed(1, 403, L"Forbidden"));
    ASSERT_NE(Link(L"Sign in"), nullptr);
    Click(Link(L"Sign in"));
    // Exactly one sign-in for one click; the card then has to go by itself, with no account event
    // to help.
    EXPECT_TRUE(PumpUntil([&] { return services.signIns == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return Shown().empty(); })) << "the card stayed";

    Post(RegistrationFailed(2, 403, L"Forbidden"));
    ASSERT_NE(Link(L"Click to reset"), nullptr);
    Click(Link(L"Click to reset"));
    // Asserted, because asking for the size of a file that does not exist throws.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(record); }));
    // The shell creates the file when it opens the redirection and writes to it afterwards, so for
    // a moment the record can exist and be empty.
    PumpUntil([&] { return std::filesystem::file_size(record) > 0; });
    std::ifstream in(record);
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(opened, "https://lab.test/forgot-pwd");
    // The expired password is no longer told once its link was used, but a way to sign in has to
    // remain.
    EXPECT_TRUE(PumpUntil([&] { return Shown() == Cards{L"[Sign in]"}; }))
        << "the error card offers to sign in again";

    Post(RegistrationFailed(0, 500, L"Server Error"));
    // The details join the response code and the reason phrase from the event, here 500 and
    // "Server Error".
    EXPECT_EQ(ShownDetails(L"more..."), L"The registrar returned an error: 500 Server Error");

    Post(Left(Event::kIdle, 0));
    ASSERT_NE(Link(L"Start installation."), nullptr);
    Click(Link(L"Start installation."));
    EXPECT_TRUE(PumpUntil([&] { return services.upgrades == 1; }));
}

TEST_F(StatusCardsTest, ScreenshotsOfEachGroup) {
    // With the location unknown and no warning element in the configuration, the registered state
    // shows the default emergency warning, which is what the "emergency" picture is of.
    services.location = L"Unknown";
    const struct {
        const char* group;
        std::shared_ptr<Event> event;
        std::optional<mdl::RemoteSettingsFailure> failure;
    } groups[] = {
        {"signing-in", std::make_shared<Event>(Event::kRegistering), {}},
        {"emergency", std::make_shared<Event>(Event::kRegistered), {}},
        {"registration-failed", RegistrationFailed(0, 500, L"Server Error"), {}},
        {"required-version", RegistrationFailed(0, 403, L"Bad user agent version"), {}},
        {"configuration-failed", std::make_shared<Event>(Event::kConfigurationFailed),
         TransferFailure(60)},
        {"install", Left(Event::kIdle, 0), {}},
    };
    services.Provision(Configuration("", "9.1.0"));
    // One handler serves all groups, unlike in the table test, so each picture also depends on the
    // event before it having its cards replaced.
    StartHandler();
    for (const auto& g : groups) {
        // Set before the event is posted, because the cards for a failed configuration are made
        // while it is delivered.
        services.configurationFailure = g.failure;
        Post(g.event);
        guitest::AwaitPainted();
        const auto shot =
            guitest::ArtefactFolder() / (std::string("status-notices-") + g.group + ".png");
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot)) << g.group;
        // A picture of 5000 bytes or less counts as failed; its content is not compared.
        EXPECT_GT(std::filesystem::file_size(shot), 5000u) << g.group;
    }
}

// The cards follow a real account signing in to the lab and its registrar.
struct StatusCardsSignInTest : signin::SignInTest {
    // The options are handed on to the base fixture, so that a derived fixture can run the same
    // set-up against a registrar with another certificate.
    explicit StatusCardsSignInTest(const testsupport::KamailioServer::Options& registrar = {})
        : signin::SignInTest(registrar) {
        // Stands between the account and the handler: it copies the account's state into the
        // services, passes the event on and then notes the cards. That order matters, as the
        // handler reads the services while the event is delivered.
        forward = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            mdl::IRemoteSettingsManager* remote = account->GetRemoteSettingsManager();
            // When the account has no settings of this type yet, the ones already in the services
            // stay.
            if (auto current =
                    std::dynamic_pointer_cast<mdl::RemoteSettings>(remote->GetRemoteSettings()))
                services.remote = current;
            // Cleared first, so that a failure from an earlier attempt does not show again after
            // an attempt that went well.
            services.configurationFailure.reset();
            if (const mdl::RemoteSettingsFailure* failure = remote->GetFailure())
                services.configurationFailure = *failure;
            services.location = account->GetLocation();
            services.lastEvent = event;
            services.accountEvents(event);
            // Taken right after the slots have run, so a state that lasts for a single event is
            // recorded as well.
            seen.push_back(ShownCards(*registry));
        });
        // The view is laid out but not shown. Tests that take a picture add a strip and show it
        // themselves; the others read the registry alone.
        view = new viewtest::TestView(false, false);
        services.mainView = view;
        view->BuildLayout();
        handler = std::make_unique<gui::StandardZiruDerHandler>(*view, registry);
    }
    ~StatusCardsSignInTest() override {
        handler.reset();
        view->CloseForExit();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    // Searches the whole history, so it also finds cards that have long been replaced. The full
    // set of cards after an event has to match, not just one of them.
    bool Saw(const Cards& cards) const {
        return std::find(seen.begin(), seen.end(), cards) != seen.end();
    }

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    std::unique_ptr<gui::StandardZiruDerHandler> handler;
    mdl::UserAccount::Connection forward;
    // The cards after each event of the account.
    std::vector<Cards> seen;
};

TEST_F(StatusCardsSignInTest, ARefusedVersionAndThenASignInShowWhereSignInStands) {
    // The registrar's refusal names no version; the 9.1.0 on the card comes from this
    // configuration.
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "requiredVersion": "9.1.0",
                  "emergencyWarning": {"enabled": true}})");
    registrar.ArmRegisterFailure(403, "Bad user agent version");
    account->SignIn();
    ASSERT_TRUE(Await([&] {
        return Saw({L"! Please install version 9.1.0.", L"Sign in failed"});
    })) << Log();
    // The configuration arrives before the account registers, so this card was up before the
    // refusal came.
    EXPECT_TRUE(Saw({L"Configured"}));

    ASSERT_TRUE(SignInAndAwait()) << Log();
    EXPECT_TRUE(Saw({L"Signing in..."}));
    // Registered: both sign-in cards close; the registrar names no location.
    EXPECT_EQ(ShownCards(*registry), Cards{L"! Do not use for emergency calls!"});
}

TEST_F(StatusCardsSignInTest, ARegistrarThatKnowsTheLocationLeavesOnlyAProvisionedWarning) {
    const struct {
        const char* name;
        // Put as it stands into the JSON body below: {"enabled": true} becomes the value of
        // emergencyWarning for alice.
        std::string warning;  // the lab's emergencyWarning field
        Cards cards;
    } cases[] = {
        {"default warning", R"({"enabled": true})", {}},
        {"provisioned text",
         R"({"enabled": true, "text": "Dial 112 from a desk phone"})",
         {L"! Dial 112 from a desk phone"}},
        {"disabled", R"({"enabled": false, "text": "Dial 112 from a desk phone"})", {}},
    };
    // Set before the first sign-in, so that every round registers at a known location and the
    // default warning has no reason to show.
    registrar.SetLocation("Building 7, floor 2");
    for (const auto& c : cases) {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "emergencyWarning": )" + c.warning + "}");
        ASSERT_TRUE(SignInAndAwait()) << c.name << Log();
        EXPECT_EQ(ShownCards(*registry), c.cards) << c.name;
        // The next round changes the configuration, and a full sign-in is needed for the account
        // to fetch it.
        ASSERT_TRUE(SignOutAndAwait()) << c.name << Log();
    }
}

// What the user reads when the configuration server refuses the user, does not answer, shows a
// certificate nobody vouches for, or is not there.
TEST_F(StatusCardsSignInTest, AConfigurationServerThatRefusesOrFailsShowsWhy) {
    const std::wstring labAddress = lab.BaseUrlW();
    // The registrar's TLS port answers, but with a certificate the account cannot verify, so the
    // connection fails before any configuration is asked for.
    const std::wstring untrusted = L"https://127.0.0.1:" + std::to_wstring(registrar.TlsPort());
    // A port that was just found to be free has nobody listening on it, so the connection is
    // refused at once.
    const std::wstring closed =
        L"https://127.0.0.1:" + std::to_wstring(testsupport::FreeLoopbackPort());
    const struct {
        const char* name;
        // Empty when the address alone brings the failure about. The time-out row delays the
        // answer by 11000 ms, which is 11 seconds and longer than the account waits.
        std::string fault;
        std::wstring address;
        Cards cards;
    } cases[] = {
        {"disabled",
         R"({"path": "/dialcraft/userinfo.xml", "status": 403,
             "headers": {"Warning": "701 lab \"user disabled\""}})",
         labAddress,
         {L"Your account is disabled. [Sign in]"}},
        {"password expired",
         R"({"path": "/dialcraft/userinfo.xml", "status": 403,
             "headers": {"Warning": "702 lab \"password expired\""}})",
         labAddress,
         {L"Your password has expired. [Click to reset]"}},
        {"untrusted certificate",
         "",
         untrusted,
         {L"! Security alert: Unable to verify configuration server", L"Not signed in [Sign in]"}},
        {"connection refused",
         "",
         closed,
         {L"! Can't connect to configuration server", L"Not signed in [Sign in]"}},
        {"time-out",
         R"({"path": "/dialcraft/userinfo.xml", "delayMs": 11000})",
         labAddress,
         {L"! The configuration server is not responding", L"Not signed in [Sign in]"}},
    };
    for (const auto& c : cases) {
        // Without this a case could pass on cards that an earlier one had left in the history.
        seen.clear();
        // Takes away the fault of the case before, so that at most one is in force.
        lab.Admin("DELETE", "/_admin/faults");
        if (!c.fault.empty()) lab.ArmFault(c.fault);
        settings->Seed(L"/server/address", c.address);
        account->SignIn();
        // Kept in a variable and checked further down, so that the message can list what was shown
        // instead, and the account is signed out whatever the result.
        const bool shown = Await([&] { return Saw(c.cards); });
        std::string all;
        for (const Cards& cards : seen) {
            all += "\n";
            // One line for the cards after each event, which shows where the sign-in went another
            // way.
            for (const std::wstring& card : cards) all += orlisk::ToNarrowString(card) + " | ";
        }
        EXPECT_TRUE(shown) << c.name << all;
        account->SignOut(mdl::SignOutReason::kUserRequest);
        // The account has to be at rest before the next address is set and signed in to.
        Await([&] { return account->GetStateName() == "NotSignedIn"; });
    }
}

// A registrar whose certificate cannot be verified: the card names the certificate, as the
// sign-in dialog does, rather than an error the registrar never sent.
struct StatusCardsUntrustedRegistrarTest : StatusCardsSignInTest {
    StatusCardsUntrustedRegistrarTest()
        : StatusCardsSignInTest(
              {.certificate = testsupport::KamailioServer::Certificate::kUntrusted}) {}
};

TEST_F(StatusCardsUntrustedRegistrarTest,
       ARegistrarCertificateNobodyVouchesForRaisesASecurityAlert) {
    // The handler has been at work since the fixture was built; the strip is added for the picture
    // and has no part in which cards are posted.
    gui::AbstractPanel* content = view->GetContentPanel();
    new gui::ZiruDerPanel(registry, content, content->GetMainSizer(), wxHORIZONTAL);
    view->SetSize(480, 300);
    view->Show();
    guitest::WaitShown(view);
    account->SignIn();
    // This "Sign in failed" has no link, unlike the one that follows an error answer from the
    // registrar.
    const Cards alert{L"! Security alert: Unable to verify the server", L"Sign in failed"};
    ASSERT_TRUE(Await([&] { return Saw(alert); })) << Log();
    // The wait above is content with cards that were there at some time; this makes sure that they
    // still are.
    EXPECT_EQ(ShownCards(*registry), alert);
    view->Layout();
    guitest::AwaitPainted();
    const auto shot = guitest::ArtefactFolder() / "status-registrar-untrusted.png";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
}

// The registrar goes while alice is signed in, the configuration server staying up: the card
// names the registrar, and why, as the sign-in dialog names what failed.
TEST_F(StatusCardsSignInTest, ARegistrarThatGoesIsNamedAsWhatFailed) {
    gui::AbstractPanel* content = view->GetContentPanel();
    new gui::ZiruDerPanel(registry, content, content->GetMainSizer(), wxHORIZONTAL);
    view->SetSize(640, 300);
    view->Show();
    guitest::WaitShown(view);
    ASSERT_TRUE(SignInAndAwait()) << Log();
    // Stopped after the sign-in has succeeded, so that what fails is an existing registration and
    // not a first attempt.
    registrar.Stop();
    const Cards lost{L"! Can't connect to the SIP registrar [more...]",
                     L"Sign in failed [Sign in]"};
    ASSERT_TRUE(Await([&] { return Saw(lost); })) << Log();
    view->Layout();
    guitest::AwaitPainted();
    const auto shot = guitest::ArtefactFolder() / "status-registrar-gone.png";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
}

// The registrar runs no presence server: it refuses the device's presence publication.
TEST_F(StatusCardsSignInTest, APublicationTheServerRefusesPostsAShortNotice) {
    // The handler already exists at this point, so it can take this up no earlier than with the
    // events of the sign-in. It has to be set before that.
    services.ownPresence = account->GetPersonalPresenceManager();
    ASSERT_NE(services.ownPresence, nullptr);
    long refused = 0;
    // Listens beside the handler, so that the code can be checked: the card keeps it behind its
    // link.
    auto watch = services.ownPresence->ConnectPublicationTerminated(
        [&refused](long code) { refused = code; });
    ASSERT_TRUE(SignInAndAwait()) << Log();
    const std::wstring notice = L"! An error occured when contacting the server [more...]";
    // Looks for the one notice among the cards, as the account's own cards may be there at the
    // same time.
    ASSERT_TRUE(Await([&] {
        const Cards shown = ShownCards(*registry);
        return std::find(shown.begin(), shown.end(), notice) != shown.end();
    })) << "refused "
        << refused << " started " << dynamic_cast<mdl::IService&>(*services.ownPresence).IsStarted()
        << Log();
    // SIP failure answers start at 400. Which one the registrar picks is left open.
    EXPECT_GE(refused, 400);
    for (const mdl::IZiruDerItem* card : registry->GetItems()) {
        // Other cards are passed over. The count is checked first, because a card without members
        // has no first text.
        if (card->GetMembers().empty() ||
            card->GetMembers()[0]->GetText() != L"An error occured when contacting the server")
            continue;
        EXPECT_EQ(card->GetType(), 1);
        EXPECT_TRUE(card->IsClosable());
        ASSERT_EQ(card->GetMembers().size(), 2u);
        EXPECT_EQ(card->GetMembers()[1]->GetClickMode(), mdl::ZiruDerClickMode::Click);
    }
    // The slot writes to a local variable, so it must be gone before the test returns.
    watch.disconnect();
}

// The registrar keeps no contact lists: it refuses the account's list subscription.
TEST_F(StatusCardsSignInTest, AContactListTheServerRefusesPostsAShortNotice) {
    services.contactList = account->GetContactListManager();
    ASSERT_NE(services.contactList, nullptr);
    // A list, because the account tries again after a failure and more can follow before the test
    // looks; the first one is what counts.
    std::vector<long> failures;
    auto watch = services.contactList->ConnectPresenceListFailed(
        [&failures](long code) { failures.push_back(code); });
    ASSERT_TRUE(SignInAndAwait()) << Log();
    const std::wstring notice = L"! Failed to read your contact list. Retrying... [more...]";
    ASSERT_TRUE(Await([&] {
        const Cards shown = ShownCards(*registry);
        return std::find(shown.begin(), shown.end(), notice) != shown.end();
    })) << Log();
    // Asserted, as taking the front of an empty vector is undefined.
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front(), 403);
    for (mdl::IZiruDerItem* card : registry->GetItems()) {
        if (card->GetMembers().empty() ||
            card->GetMembers()[0]->GetText() != L"Failed to read your contact list. Retrying...")
            continue;
        EXPECT_EQ(card->GetType(), 1);
        // Icon 1 is what gives the expected notice its exclamation mark.
        EXPECT_EQ(card->GetIcon(), 1);
        ASSERT_EQ(card->GetMembers().size(), 2u);
        EXPECT_EQ(card->GetMembers()[1]->GetClickMode(), mdl::ZiruDerClickMode::Click);
    }
}

// The provisioned list is kept by a server (SIPp, reached through the registrar) that ends the
// subscription at once: the notice says that no notification came.
TEST_F(StatusCardsSignInTest, AContactListTheServerEndsPostsANoticeWithoutACode) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    // The same port goes into the list's address and to the SIPp server below, so the subscription
    // ends up there.
    const std::string list = "sip:myContacts@127.0.0.1:" + std::to_string(port) + ";transport=tcp";
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "contactListUri": ")" + list + R"("})");
    // Started before the sign-in, because the account subscribes to its list as part of it.
    auto server = testsupport::StartSippServer(SIPP_SCENARIO_DIR "/subscribe_list_ended_uas.xml",
                                               dir.Path(), port, testsupport::UntilTheTestEnds());
    services.contactList = account->GetContactListManager();
    std::vector<long> failures;
    auto watch = services.contactList->ConnectPresenceListFailed(
        [&failures](long code) { failures.push_back(code); });
    ASSERT_TRUE(SignInAndAwait()) << Log();
    ASSERT_TRUE(Await([&] { return !failures.empty(); })) << server->LogTail() << Log();
    // The account starts over at once and subscribes again; SIPp, playing one subscription,
    // counts a new SUBSCRIBE that beats its end as a failed call, so its exit code says nothing.
    EXPECT_EQ(failures.front(), 0) << server->LogTail();
    // There is no further wait: by the time the failure has been seen here, the handler must have
    // posted its notice.
    const Cards shown = ShownCards(*registry);
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        L"! Failed to read your contact list. Retrying... [more...]"),
              shown.end());
}

}  // namespace
