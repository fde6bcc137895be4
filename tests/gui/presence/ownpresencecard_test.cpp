// The own presence card in the standard view's card strip, signed in to the lab server through
// its presence server (kamailio), driven with the mouse and keyboard under Xvfb.
#include "presence/ownpresencecardfixture.h"

#include <wx/weakref.h>

#include "engine/presence/ipresencemanager.h"
#include "engine/presence/itimezonemanager.h"
#include "kit/accessibletree.h"
#include "presence/listeditordialog.h"
#include "presence/presenceshortcutdialog.h"
#include "presence/schedulepresencedialog.h"
#include "support/programwindows.h"

namespace {

using namespace std::chrono_literals;
using presencetest::Entries;
using presencetest::OwnPresenceCardTest;

// The card is redrawn from what the server publishes back, not from the click. So the test follows
// the PUT, then its result code, then the card, and a refused PUT must leave the old activity
// standing beside a second card with the notice.
TEST_F(OwnPresenceCardTest, ChoosingAnActivityPublishesItAndARefusalPostsANotice) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("presenceUntilNextWorkingDay")"));
    EXPECT_EQ(Texts(Card()), (std::vector<std::wstring>{L"<green_stat_small.png>", L"Alice Lab",
                                                        L"Available", L" ", L"<Enter note>"}));
    Shot("presence-card.png");

    // Available, Busy, Lunch follow "Edit shortcuts..." (no shortcuts yet).
    const auto shown = ChooseActivity(3, -1, [] {
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "presence-menu.png");
    });
    // The two indexes count differently. ChooseActivity takes Lunch as 3, while the list of shown
    // entries has it at 4, because that list also holds an entry between "Edit shortcuts..." and
    // the activities.
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(shown[0].label, "Edit shortcuts...");
    EXPECT_EQ(shown[2].label, "Available");
    EXPECT_EQ(shown[4].label, "Lunch");
    ASSERT_TRUE(Wait([&] { return !results.empty(); }));
    // 0 reports a publication that went through; a refused one reports its HTTP status, such as
    // the 500 in the shortcut test.
    EXPECT_EQ(results.back(), 0);
    const Entries puts = Journal("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_NE(puts[0].body.find("<id>lunch</id><expiration>never</expiration>"), std::string::npos)
        << puts[0].body;
    // The server publishes it back through the own subscription.
    ASSERT_TRUE(Wait([&] { return Member(L"Lunch") != nullptr; })) << presence.Process().LogTail();
    // Read only after the wait for the Lunch link, so that icon and tooltip come from the redrawn
    // card and not from the one that still said Available.
    EXPECT_EQ(Texts(Card())[0], L"<red_stat_small.png>");
    EXPECT_EQ(Card()->GetMembers()[0]->GetToolTip(), L"Please don't disturb");
    EXPECT_EQ(Member(L"Lunch")->GetToolTip(),
              L"Click here to change presence and when it ends.\nCurrent presence has no end "
              L"time.");

    lab.ArmFault(R"({"path": "/api/contacts/info/", "status": 403})");
    ChooseActivity(2);  // Busy
    // The notice is a second card in the strip; Card() without an index is the presence card
    // itself.
    ASSERT_TRUE(Wait([&] { return Card(1) != nullptr; }));
    EXPECT_EQ(Texts(Card(1)), (std::vector<std::wstring>{L"Failed to set presence", L"more..."}));
    EXPECT_EQ(Card(1)->GetIcon(), 1);
    EXPECT_NE(Member(L"Lunch"), nullptr) << "the card keeps what the server holds";
    Click(Link(L"more..."));
    NotificationWindow* note = nullptr;
    // The lambda assigns `note` by reference, so when the wait succeeds it already points at the
    // window found.
    ASSERT_TRUE(Wait([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if ((note = dynamic_cast<NotificationWindow*>(w)) != nullptr) return true;
        return false;
    }));
    auto* text = wxWindow::FindWindowByName("staticText", note);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Cannot set presence. Code=403");
}

// The chosen position has to be looked up among the entries the menu was built from. Lunch is at 3
// there; looked up again after the settings shrank to one activity, the same position would mean
// something else or nothing.
TEST_F(OwnPresenceCardTest, AChoiceActsOnTheEntriesTheMenuShowed) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("presenceUntilNextWorkingDay")"));
    // While the menu is up the provisioned activities shrink to one.
    bool shrunk = false;
    ChooseActivity(3, -1, [&] {
        // Replaces the whole settings object from the callback that runs while the menu is open,
        // before the choice is made.
        services.remote = std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><activities><activity id=\"available\" default=\"true\" "
            "available=\"1\">Available</activity></activities></user-settings></user-info>");
        shrunk = true;
    });  // Lunch
    // Proves that the callback ran. Without this the test could pass although nothing had changed
    // under the menu.
    EXPECT_TRUE(shrunk);
    ASSERT_TRUE(Wait([&] { return !results.empty(); }));
    const Entries puts = Journal("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find("<id>lunch</id>"), std::string::npos) << puts[0].body;
}

// An update arriving while the presence menu is up (another device of the user's sets Busy) leaves
// the menu up under the pointer, its choice is published, and the card then shows the update.
TEST_F(OwnPresenceCardTest, TheMenuStaysUpThroughAnUpdateAndItsChoiceIsPublished) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("presenceUntilNextWorkingDay")"));
    // A weak reference turns null when the button is destroyed, so it tells a link that survived
    // the update from one that was rebuilt.
    wxWeakRef<gui::LinkButton> link;
    bool updated = false;
    bool stayedUp = false;
    ChooseActivity(3, -1, [&] {
        link = Activity();
        lab.Admin("POST", "/_admin/presence/alice", R"({"activity": "busy"})");
        // Waits for the presence in the service first and then lets the view react. Looking at the
        // menu any earlier could find it open merely because the update had not reached the card
        // yet.
        updated = Wait([&] { return services.ownPresence->GetActivity().id == L"busy"; });
        Settle();
        stayedUp = link && testsupport::MenuOpen();
    });  // Lunch
    // The flags are checked out here because an ASSERT inside the callback would return from the
    // callback alone and let the test run on.
    ASSERT_TRUE(updated) << presence.Process().LogTail();
    EXPECT_TRUE(stayedUp) << "the update closed the menu";
    ASSERT_TRUE(Wait([&] { return !results.empty(); })) << "the choice was lost";
    const Entries puts = Journal("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find("<id>lunch</id>"), std::string::npos) << puts[0].body;
    ASSERT_TRUE(Wait([&] { return Member(L"Lunch") != nullptr; })) << Describe();
}

// Publishing a shortcut with an override number takes two requests in a fixed order: the presence
// PUT, and the diversion POST only after the PUT has succeeded. The test refuses the PUT once to
// see that nothing follows, then repeats the choice and compares the positions in the journal.
TEST_F(OwnPresenceCardTest, AShortcutsOverrideNumberFollowsOnlyASuccessfulPublication) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("availabilityOverride", "diversion")"));
    auto shortcut = std::make_shared<mdl::presence::Shortcut>();
    shortcut->SetId(L"s1");
    shortcut->SetName(L"Gone fishing");
    shortcut->SetActivityId(L"busy");
    shortcut->SetAvailable(false);
    shortcut->SetDurationType(mdl::presence::NO_END_TIME);
    shortcut->SetDiversionMode(mdl::presence::DIVERSION_OVERRIDE);
    shortcut->SetDiversionNumber(L"+46701234567");
    bool stored = false;
    auto keep = services.shortcuts->CreateShortcut(shortcut, [&](long, auto) { stored = true; });
    ASSERT_TRUE(Wait([&] { return stored; }));
    bool listed = false;
    // Both calls answer later. The shortcut is stored first and the list fetched after that, so
    // that the menu opened below has the new entry.
    auto keepList = services.shortcuts->GetShortcuts([&](long, auto) { listed = true; });
    ASSERT_TRUE(Wait([&] { return listed; }));
    lab.ClearJournal();

    // A refused publication sends no diversion yet.
    lab.ArmFault(R"({"path": "/api/contacts/info/", "status": 500})");
    // Position 0 is now the shortcut, which goes ahead of "Edit shortcuts...".
    const auto shown = ChooseActivity(0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].label, "Gone fishing : Busy, open");
    ASSERT_TRUE(Wait([&] { return !results.empty(); }));
    EXPECT_EQ(results.back(), 500);
    Settle();
    const auto posts = Methods("/api/diversion/");
    // Counted after Settle, to give a diversion sent by mistake the time to arrive. Only POST
    // matters here; other requests under this path do not change the number.
    EXPECT_EQ(std::count(posts.begin(), posts.end(), "POST"), 0);
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), 0);

    // The fault was armed without a "times" count and so stays until it is deleted; the same
    // choice can then succeed.
    lab.Admin("DELETE", "/_admin/faults");
    ChooseActivity(0);
    const auto posted = [&] {
        for (const auto& e : Journal("/api/diversion/"))
            if (e.method == "POST") return true;
        return false;
    };
    ASSERT_TRUE(Wait(posted));
    // The diversion follows the publication's answer.
    const Entries all = lab.JournalEntries();
    // The journal still holds the refused PUT. `lastPut` moves on to the latest publication while
    // `post` stays at the first POST: with PUTs at 0 and 4 and a POST at 5, the check compares 5
    // with 4. The refused attempt therefore cannot stand in for the successful one.
    std::size_t lastPut = 0, post = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].path.rfind("/api/contacts/info/", 0) == 0) lastPut = i;
        if (all[i].path.rfind("/api/diversion/", 0) == 0 && all[i].method == "POST" && !post)
            post = i;
    }
    EXPECT_GT(post, lastPut);
    // Starts from the first request under the path, which the wait above guarantees, and ends on
    // the last POST.
    auto diversion = Journal("/api/diversion/")[0];
    for (const auto& e : Journal("/api/diversion/"))
        if (e.method == "POST") diversion = e;
    // The plus sign must travel as %2B, since a bare plus in a query is commonly read as a space.
    EXPECT_NE(diversion.query.find("phoneNumber=%2B46701234567"), std::string::npos)
        << diversion.query;
    EXPECT_NE(diversion.query.find("activityScoped=true"), std::string::npos) << diversion.query;
    EXPECT_NE(Journal("/api/contacts/info/").back().query.find("forcePremappedDiversion=false"),
              std::string::npos);
    // The number comes back: the card shows the diversion.
    ASSERT_TRUE(Wait([&] {
        // Searched for by value, because the place of the icon among the card's texts is not what
        // is tested.
        const auto texts = Texts(Card());
        return std::find(texts.begin(), texts.end(), L"<diversion_small.png>") != texts.end();
    }));
}

// Three ways to end a custom activity, each with its own expiration in the PUT: the next working
// day, never, or a UTC time. Results and journal are cleared in each round, so one result and one
// PUT always belong to the current case.
TEST_F(OwnPresenceCardTest, TheCustomActivityEndChoicesReachThePublication) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("presenceUntilNextWorkingDay", "diversion")"));
    // Tomorrow at 23:45 local time is in the future at whatever hour the test runs. The expected
    // text is in UTC: in a zone two hours ahead, 23:45 goes out as 21:45:00Z.
    wxDateTime tomorrow = wxDateTime::Today() + wxDateSpan::Day();
    tomorrow.SetHour(23).SetMinute(45);
    const std::string timed = tomorrow.ToUTC().Format("%Y-%m-%dT%H:%M:%SZ").ToStdString();
    const struct {
        const char* name;
        bool setEnd;
        bool untilNext;
        std::string expiration;
    } cases[] = {
        {"until next workday", false, true, "nextworkingday"},
        {"no end chosen", false, false, "never"},
        {"a date and time", true, false, timed},
    };
    for (const auto& c : cases) {
        lab.ClearJournal();
        results.clear();
        // Position 4 follows "Edit shortcuts..." at 0 and the three activities at 1 to 3.
        const auto shown = ChooseActivity(4);
        ASSERT_GE(shown.size(), 6u) << c.name;
        EXPECT_EQ(shown[6].label, "Custom activity...") << c.name;
        gui::CustomActivityDialog* dialog = AwaitCustomDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        // The features named at sign-in decide which choices the dialog has. This account has
        // "diversion" but not "availabilityOverride", so one choice exists and the other is not
        // created.
        EXPECT_EQ(In<wxChoice>(dialog, "availabilityChoice"), nullptr) << "no override feature";
        ASSERT_NE(In<wxChoice>(dialog, "diversionChoice"), nullptr);
        auto* activity = In<wxChoice>(dialog, "activityChoice");
        // The choice lists activities alone, so Lunch is 2 here and not 3 as in the menu.
        activity->SetSelection(2);  // Lunch
        if (c.setEnd) {
            // Clicked rather than set, because setting a wxCheckBox from code sends no event and
            // the dialog would not learn of it.
            Click(In<wxCheckBox>(dialog, "setEndTime"));
            In<wxDatePickerCtrl>(dialog, "datePicker")->SetValue(tomorrow);
            In<wxTimePickerCtrlEx>(dialog, "timePicker")->SetTime(tomorrow);
        }
        if (c.untilNext) Click(In<wxCheckBox>(dialog, "untilNextWorkday"));
        if (std::string(c.name) == "a date and time") Shot("custom-activity.png");
        Click(dialog->FindWindow(wxID_OK));
        ASSERT_TRUE(Wait([&] { return !results.empty(); })) << c.name << ": " << PublicationTrail();
        const Entries puts = Journal("/api/contacts/info/");
        ASSERT_EQ(puts.size(), 1u) << c.name;
        // Activity and expiration are matched as one piece of text, so an expiration elsewhere in
        // the body cannot satisfy the check.
        EXPECT_NE(puts[0].body.find("<id>lunch</id><expiration>" + c.expiration + "</expiration>"),
                  std::string::npos)
            << c.name << ": " << puts[0].body;
        // The dialog has to be gone before the next round, or the search for a new one could find
        // this one.
        EXPECT_TRUE(Wait([&] { return CustomDialog() == nullptr; })) << c.name;
    }
}

// Each presence dialog, its editor open, names every control for a screen reader (a choice or
// field by the label beside it) and reads each control focused as the focus goes to it.
TEST_F(OwnPresenceCardTest, AScreenReaderReadsEachPresenceDialogsControlsByNameAndFocus) {
    // All the optional features are switched on, so that the dialogs have their optional controls
    // and these are checked too.
    ASSERT_NO_FATAL_FAILURE(SignIn(
        R"("availabilityOverride", "presenceUntilNextWorkingDay", "diversion", "activityDiversion")"));
    services.presenceSchedule = account->GetPresenceManager();
    services.timeZones = account->GetTimeZoneManager();
    services.settings->SetPresenceApi(true);
    // The time zones arrive after a request of their own, so the wait comes before any dialog is
    // built.
    ASSERT_TRUE(Wait([&] { return services.timeZones->HasTimeZones(); }));
    gui::ViewOwnPresenceServices dialogServices(registry, *services.settings);
    // The cast is unchecked, so this may be used only in rows whose dialog is a ListEditorDialog.
    // Every state but Loading counts as loaded, an empty list included.
    const auto listLoaded = [](wxDialog* dialog) {
        return static_cast<gui::ListEditorDialog*>(dialog)->GetListState() !=
               gui::DialogListSide::Loading;
    };
    // Each row tells how to open its dialog and when its content is ready to be read. `open` is
    // called inside the loop, so a dialog is created only after the one before it was told to go.
    const struct {
        const char* name;
        std::function<wxDialog*()> open;
        std::function<bool(wxDialog*)> loaded;
        int addId;  // the button that opens the editor of a new entry; 0: none
        const char* shot;
    } cases[] = {
        {"Custom activity",
         [&] {
             return new gui::CustomActivityDialog(dialogServices, view, "Custom activity", "busy",
                                                  "", mdl::presence::Availability::None,
                                                  wxDateTime::Now() + wxTimeSpan::Hours(2), true,
                                                  true);
         },
         [](wxDialog*) { return true; }, 0, "screenreader-custom-activity.png"},
        {"Activity diversion",
         [&] { return new gui::CallDiversionDialog(dialogServices, view, "Activity diversion"); },
         listLoaded, gui::CallDiversionDialog::kAddId, "screenreader-activity-diversion.png"},
        {"Presence shortcuts",
         [&] {
             return new gui::PresenceShortcutDialog(dialogServices, view, "Presence shortcuts");
         },
         listLoaded, gui::PresenceShortcutDialog::kAddId, "screenreader-shortcuts.png"},
        {"Future presences",
         [&] {
             // A fixed date keeps the dialog from opening on a different day with each run.
             return new gui::SchedulePresenceDialog(dialogServices, view, "Future presences",
                                                    wxDateTime(1, wxDateTime::Mar, 2027, 9, 0));
         },
         [](wxDialog* dialog) {
             return static_cast<gui::SchedulePresenceDialog*>(dialog)->GetCalendarState() !=
                    gui::SchedulePresenceDialog::CALENDAR_LOADING;
         },
         gui::SchedulePresenceDialog::kAddId, "screenreader-future-presence.png"},
    };
    for (const auto& c : cases) {
        // The reference must be weak: the loop ends by waiting for it to turn null.
        wxWeakRef<wxDialog> dialog = c.open();
        dialog->Show();
        guitest::WaitShown(dialog);
        ASSERT_TRUE(Wait([&] { return c.loaded(dialog); })) << c.name;
        if (c.addId != 0) {
            wxWindow* add = dialog->FindWindow(c.addId);
            ASSERT_NE(add, nullptr) << c.name;
            // The press goes straight to the button as an event, so it does not depend on where
            // the window manager has put the dialog.
            wxCommandEvent press(wxEVT_BUTTON, c.addId);
            press.SetEventObject(add);
            add->GetEventHandler()->ProcessEvent(press);
        }
        Settle();
        guitest::ExpectNamedAndFocusRead(*dialog, c.name);
        Shot(c.shot);
        // wxWidgets deletes a top-level window later, not within Destroy, so the loop waits until
        // the weak reference is empty before it opens the next dialog.
        dialog->Destroy();
        Wait([&] { return !dialog; }, 100);
    }
}

// OK checks the input and closes the dialog only when it can be used. Two bad inputs are tried one
// after the other; each must leave the same dialog open with its own message and publish nothing.
TEST_F(OwnPresenceCardTest, TheCustomActivityDialogKeepsAChoiceItCannotUse) {
    ASSERT_NO_FATAL_FAILURE(
        SignIn(R"("presenceUntilNextWorkingDay", "diversion", "availabilityOverride")"));
    ChooseActivity(4);
    gui::CustomActivityDialog* dialog = AwaitCustomDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(In<wxChoice>(dialog, "availabilityChoice"), nullptr);
    // Each choice reads with the label beside it, and only with that one.
    for (const auto& [choice, label] : {std::pair{"activityChoice", "Activity"},
                                        {"availabilityChoice", "Availability"},
                                        {"diversionChoice", "Activity diversion"}})
        EXPECT_EQ(guitest::LabelledBy(In<wxChoice>(dialog, choice)),
                  std::vector<std::string>{label})
            << choice;
    auto* errors = In<gui::ErrorBar>(dialog, "errorBar");
    ASSERT_NE(errors, nullptr);

    // An override number that is no number.
    auto* diversion = In<wxChoice>(dialog, "diversionChoice");
    diversion->SetSelection(2);
    // SetSelection sends no event, so the choice is announced by hand. The dialog enables the
    // number field in answer to it, which the assertion below relies on.
    wxCommandEvent chosen(wxEVT_CHOICE, gui::CustomActivityDialog::kDiversionId);
    chosen.SetEventObject(diversion);
    diversion->GetEventHandler()->ProcessEvent(chosen);
    auto* number = In<wxTextCtrl>(dialog, "diversionNumber");
    ASSERT_TRUE(number->IsEnabled());
    number->ChangeValue("call me");
    Click(dialog->FindWindow(wxID_OK));
    EXPECT_TRUE(errors->IsShown());
    EXPECT_EQ(errors->GetText(), "Phone number is not a valid number");
    ASSERT_EQ(CustomDialog(), dialog);

    // A set end the pickers cannot make.
    number->ChangeValue("+46701234567");
    // The number is mended first, so that the end time is the only thing left to refuse and the
    // message must change.
    Click(In<wxCheckBox>(dialog, "setEndTime"));
    // Written into the picker's text field directly, since SetTime could only give it a real time.
    In<wxTimePickerCtrlEx>(dialog, "timePicker")->GetTextCtrl()->ChangeValue("xx:yy");
    Click(dialog->FindWindow(wxID_OK));
    // Gives a dialog that closes by mistake the time to disappear before it is looked for.
    Settle();
    ASSERT_EQ(CustomDialog(), dialog) << "the choice stays to be mended";
    EXPECT_EQ(errors->GetText(), "Please enter a valid end time.");
    // Covers both presses of OK: neither led to a publication.
    EXPECT_TRUE(results.empty());

    // Signing out takes the card and the dialog away.
    ASSERT_TRUE(SignOutAndAwait());
    ASSERT_TRUE(Wait([&] { return CustomDialog() == nullptr && Card() == nullptr; }));
}

// The number of targets decides how the link behaves: 20 still open as a menu, 21 open the dialog.
// The lab's count is raised across that limit midway, and a target is chosen in both ways.
TEST_F(OwnPresenceCardTest, TheCallerIdMenuSetsATargetAndALongLineOpensTheDialogWithItsFailureBar) {
    lab.Admin("PUT", "/_admin/line/alice", R"({"count": 20})");
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("outboundCallerId")"));
    EXPECT_NE(Link(L"Caller ID: "), nullptr);
    auto* routing = services.callRouting;
    const auto remote = services.remote;
    // Called again after each change of the lab's count. The answer comes later, so each call is
    // followed by a wait for the new number of targets.
    const auto fetch = [&] {
        routing->FetchCallRoutingTargets(lab.BaseUrlW(), remote->GetDomain(L""),
                                         remote->GetUserId(L""), services.callsTicket);
    };
    fetch();
    ASSERT_TRUE(Wait([&] { return routing->GetCallRoutingTargets().size() == 20; }));
    ASSERT_TRUE(Wait([&] { return Link(L"Caller ID: +46") != nullptr; }));
    // Link finds a button by part of its label, so the short text still matches once the number
    // has been added.
    EXPECT_EQ(Link(L"Caller ID: ")->GetLabel(), "Caller ID: +46700001 (Business)");
    lab.ClearJournal();
    // The link is passed as a function, so that it can be looked up when it is needed and no
    // pointer is held across a rebuild of the card.
    const auto shown = Choose([this] { return Link(L"Caller ID: "); }, 1);
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_TRUE(shown[0].checked);
    EXPECT_EQ(shown[1].label, "+46700002 (Business)");
    // Keeps only the PUTs, so that a fetch under the same path is not taken for a choice.
    const auto sets = [&] {
        Entries puts;
        for (const auto& e : Journal("/api/user/line/"))
            if (e.method == "PUT") puts.push_back(e);
        return puts;
    };
    ASSERT_TRUE(Wait([&] { return sets().size() == 1; }));
    // Group ids start at 1 while positions start at 0: menu entry 1 sends "2", and row 2 of the
    // dialog further down sends "3".
    EXPECT_NE(sets()[0].body.find("\"groupId\": \"2\""), std::string::npos) << sets()[0].body;

    // More than a menu holds: the dialog lists them, and a refused choice shows its bar.
    gui::ViewOwnPresenceServices dialogServices(registry, *services.settings);
    gui::CallerIdDialogManager dialogs(dialogServices);
    services.callerIdDialogs = &dialogs;
    lab.Admin("PUT", "/_admin/line/alice", R"({"count": 21})");
    fetch();
    ASSERT_TRUE(Wait([&] { return routing->GetCallRoutingTargets().size() == 21; }));
    // The same link as before, but with 21 targets it brings up the dialog, so there is no menu to
    // choose from.
    Click(Link(L"Caller ID: "));
    ASSERT_TRUE(Wait([&] { return dialogs.GetDialog() != nullptr; }));
    gui::CallerIdDialog* dialog = dialogs.GetDialog();
    // Read before any answer is served: the dialog opens at once and fills its list afterwards.
    EXPECT_EQ(dialog->GetViewState(), gui::CallerIdDialog::Loading);
    ASSERT_TRUE(guitest::AwaitKeyboard(dialog));
    ASSERT_TRUE(Wait([&] { return dialog->GetViewState() == gui::CallerIdDialog::List; }));
    const auto rows = dialog->GetList()->GetItems();
    ASSERT_EQ(rows.size(), 21u);
    lab.ClearJournal();
    // With "times" at 1 the first PUT fails and the next one passes, so clicking the same row
    // twice shows the refusal and then the success.
    lab.ArmFault(R"({"path": "/api/user/line/", "method": "PUT", "status": 500, "times": 1})");
    Click(rows[2]);
    ASSERT_TRUE(Wait([&] { return dialog->GetErrorBar()->IsShown(); }));
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Failed to set caller id.");
    EXPECT_TRUE(dialog->IsShown());
    Shot("caller-id-dialog.png");
    Click(rows[2]);
    ASSERT_TRUE(Wait([&] { return !dialog->IsShown(); }));
    // The journal records the refused request as well, so two PUTs are expected and the second is
    // the one that was accepted.
    ASSERT_EQ(sets().size(), 2u);
    EXPECT_NE(sets()[1].body.find("\"groupId\": \"3\""), std::string::npos) << sets()[1].body;
}

// An empty note shows "<Enter note>", so entering exactly that text must count as no note and send
// nothing. A real note then goes out with Return and comes back from the server.
TEST_F(OwnPresenceCardTest, AnEditedNoteIsPublishedAndThePlaceholderIsNot) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("presenceUntilNextWorkingDay")"));
    // The card's note field, looked up anew for each note: a late update of the card (its
    // photo, a presence notification) rebuilds its windows.
    const auto findEditor = [&] {
        // Walks the whole strip, as the field lies somewhere below it; the result stays null when
        // there is none.
        gui::TextEditControl* found = nullptr;
        std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
            if (auto* e = dynamic_cast<gui::TextEditControl*>(w)) found = e;
            for (wxWindow* child : w->GetChildren()) walk(child);
        };
        walk(strip);
        return found;
    };
    const auto type = [&](const char* text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Settle();
            // Weak, because an update can destroy the field between the click and the first key.
            const wxWeakRef<gui::TextEditControl> editor(findEditor());
            ASSERT_TRUE(editor);
            Click(editor);
            // The wait ends when the field is being edited or has gone. If it has gone, or editing
            // never began, the next of three attempts starts with a newly found field.
            if (!Wait([&] { return !editor || editor->IsEditing(); }) || !editor) continue;
            editor->GetEditor()->SelectAll();
            ASSERT_TRUE(guitest::TypeText(editor->GetEditor(), text));
            ASSERT_TRUE(guitest::PressKey(editor->GetEditor(), WXK_RETURN));
            Settle();
            return;
        }
        FAIL() << "the note field was rebuilt under every click";
    };
    type("<Enter note>");
    // `type` ends with Settle, so a request sent for the placeholder would already be in the
    // journal.
    EXPECT_TRUE(Journal("/api/contacts/info/").empty());
    type("Back at 3");
    // The placeholder produced no result, so the first one to appear belongs to this note.
    ASSERT_TRUE(Wait([&] { return !results.empty(); }));
    const Entries puts = Journal("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find("<note>Back at 3</note>"), std::string::npos) << puts[0].body;
    ASSERT_TRUE(Wait([&] { return services.ownPresence->GetNote() == L"Back at 3"; }));
}

// An update in mid-typing must redraw the rest of the card and leave the field alone. The same
// control has to keep its text, its focus and its caret, so that the two halves typed around the
// update arrive as one note.
TEST_F(OwnPresenceCardTest, APresenceArrivingWhileANoteIsTypedKeepsTheFieldAndTheWholeNote) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("presenceUntilNextWorkingDay")"));
    Settle();
    wxWeakRef<gui::TextEditControl> editor;
    std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
        if (auto* e = dynamic_cast<gui::TextEditControl*>(w)) editor = e;
        for (wxWindow* child : w->GetChildren()) walk(child);
    };
    walk(strip);
    ASSERT_TRUE(editor);
    Click(editor);
    ASSERT_TRUE(Wait([&] { return editor && editor->IsEditing(); }));
    ASSERT_TRUE(guitest::TypeText(editor->GetEditor(), "Back "));
    // The first half must be in the field before the update is sent, or the update would meet an
    // empty editor and prove little.
    ASSERT_TRUE(Wait([&] { return editor && editor->GetValue() == "Back "; }));

    // Another device of the user's sets Busy: the card follows it around the field.
    lab.Admin("POST", "/_admin/presence/alice", R"({"activity": "busy"})");
    ASSERT_TRUE(Wait([&] { return Member(L"Busy") != nullptr; })) << presence.Process().LogTail();
    Settle();
    // Still set only if the very same control survived; a rebuilt field with the same text would
    // fail here.
    ASSERT_TRUE(editor) << "the update destroyed the note field";
    ASSERT_TRUE(editor->IsEditing());
    EXPECT_EQ(wxWindow::FindFocus(), editor->GetEditor());
    EXPECT_EQ(Texts(Card())[0], L"<red_stat_small.png>");
    Shot("presence-card-note-typed-through-update.png");

    // Typed without a new click or selection. If the update had selected the text, "at 3" would
    // replace "Back " and the note below would come out short.
    ASSERT_TRUE(guitest::TypeText(editor->GetEditor(), "at 3"));
    ASSERT_TRUE(guitest::PressKey(editor->GetEditor(), WXK_RETURN));
    ASSERT_TRUE(Wait([&] { return !results.empty(); }));
    const Entries puts = Journal("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find("<note>Back at 3</note>"), std::string::npos) << puts[0].body;
    ASSERT_TRUE(Wait([&] { return services.ownPresence->GetNote() == L"Back at 3"; }));
    EXPECT_EQ(Texts(Card()).back(), L"Back at 3");
}

// Takes the dialog through adding, changing, a refused save, deleting, a refetch on activation and
// a mapping whose activity no longer exists. Each step starts from the list the previous one left,
// so the steps cannot be reordered or removed singly.
TEST_F(OwnPresenceCardTest, ActivityDiversionsAreAddedChangedAndDeletedWithTheirQuestions) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("activityDiversion")"));
    gui::ViewOwnPresenceServices dialogServices(registry, *services.settings);
    gui::CallDiversionDialogManager dialogs(dialogServices);
    services.diversionDialogs = &dialogs;
    // Past "No end time", which is disabled without an end.
    const auto shown = ChooseActivity(6, 6);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().label, "Activity diversion...");
    ASSERT_TRUE(Wait([&] { return dialogs.GetDialog() != nullptr; }));
    gui::CallDiversionDialog* dialog = dialogs.GetDialog();
    EXPECT_EQ(dialog->GetListState(), gui::CallDiversionDialog::Loading);
    ASSERT_TRUE(guitest::AwaitKeyboard(dialog));
    ASSERT_TRUE(Wait([&] { return dialog->GetListState() == gui::CallDiversionDialog::Empty; }));
    const auto button = [&](int id) { return dialog->FindWindow(id); };
    auto* activity = In<wxChoice>(dialog, "activityChoice");
    auto* number = In<wxTextCtrl>(dialog, "diversionNumber");
    // Asks for the rows anew at each use, since a save or a delete can replace them.
    const auto rows = [&] { return dialog->GetList()->GetItems(); };
    // Gives the latest request under the path, whatever its method, as the method, a space and the
    // body. It is empty when there was none, which is what the delete step waits on after clearing
    // the journal.
    const auto lastPost = [&] {
        const auto posts = Journal("/api/activitydiversionmapping/");
        return posts.empty() ? std::string() : posts.back().method + " " + posts.back().body;
    };
    const auto answer = [&](int id) {
        ASSERT_TRUE(Wait([&] { return dialog->GetQuestion() != nullptr; }));
        // The button's own event: where the window manager puts the question is not under test,
        // and a click that lands before it is placed goes astray.
        wxWindow* button = dialog->GetQuestion()->FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent press(wxEVT_BUTTON, id);
        press.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(press);
        ASSERT_TRUE(Wait([&] { return dialog->GetQuestion() == nullptr; }, 100));
    };

    // Add: only activities without a mapping are offered.
    Click(button(gui::CallDiversionDialog::kAddId));
    ASSERT_TRUE(dialog->IsEditorShown());
    // Nothing is mapped yet, so all three activities are on offer.
    ASSERT_EQ(activity->GetCount(), 3u);
    activity->SetSelection(2);  // Lunch
    number->ChangeValue("+46701112233");
    lab.ClearJournal();
    Click(button(gui::CallDiversionDialog::kSaveId));
    ASSERT_TRUE(Wait([&] { return rows().size() == 1; }));
    EXPECT_NE(lastPost().find("activityId=\"lunch\" phoneNumber=\"+46701112233\""),
              std::string::npos)
        << lastPost();
    EXPECT_FALSE(dialog->IsEditorShown());
    Shot("activity-diversions.png");

    // Change the number, then Add asks to save it first.
    Click(rows()[0]);
    ASSERT_TRUE(dialog->IsEditorShown());
    EXPECT_EQ(number->GetValue(), "+46701112233");
    // The activity of an existing mapping is fixed; only its number can be changed.
    EXPECT_FALSE(activity->IsEnabled());
    number->ChangeValue("+46709998877");
    Click(button(gui::CallDiversionDialog::kAddId));
    answer(wxID_YES);
    ASSERT_TRUE(Wait([&] { return lastPost().find("+46709998877") != std::string::npos; }));
    // The request shows up in the journal before its answer has reached the list, so the row needs
    // a wait of its own.
    ASSERT_TRUE(Wait([&] {
        return rows().size() == 1 &&
               static_cast<gui::CallDiversionListItem*>(rows()[0])->GetMapping().GetPhoneNumber() ==
                   L"+46709998877";
    }));

    // A refused save keeps the editor and shows the banner.
    lab.ArmFault(R"({"path": "/api/activitydiversionmapping/", "method": "POST", "status": 500,
                     "times": 1})");
    Click(button(gui::CallDiversionDialog::kAddId));
    // Lunch is mapped by now, which leaves Available and Busy on offer, so 0 is still Available.
    activity->SetSelection(0);  // Available
    number->ChangeValue("+46705550000");
    Click(button(gui::CallDiversionDialog::kSaveId));
    ASSERT_TRUE(Wait([&] { return dialog->GetErrorBar()->IsShown(); }));
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Failed to set activity diversion.");
    EXPECT_TRUE(dialog->IsEditorShown());
    Shot("activity-diversions-banner.png");
    // Drops the refused entry, so the first row below is again the Lunch mapping.
    Click(button(gui::CallDiversionDialog::kCancelId));

    // Delete after its question.
    Click(rows()[0]);
    lab.ClearJournal();
    Click(button(gui::CallDiversionDialog::kRemoveId));
    answer(wxID_YES);
    ASSERT_TRUE(Wait([&] { return !lastPost().empty(); }));
    // The request must carry no mapping any more. The search text ends in a space, so it matches
    // an element with attributes and not a longer element name.
    EXPECT_EQ(lastPost().find("diversion-mapping "), std::string::npos) << lastPost();
    ASSERT_TRUE(Wait([&] { return dialog->GetListState() == gui::CallDiversionDialog::Empty; }));

    // Five minutes after the last fetch an activation fetches again, 250 ms later.
    lab.ClearJournal();
    // 299 seconds are still short of the five minutes, and the 300 ms after the activation outlast
    // the 250 ms delay, so a fetch wrongly started would have been seen.
    loop.AdvanceBy(299000ms);
    wxActivateEvent activated(wxEVT_ACTIVATE, true);
    dialog->GetEventHandler()->ProcessEvent(activated);
    loop.AdvanceBy(300ms);
    Settle();
    EXPECT_TRUE(Journal("/api/activitydiversionmapping/").empty());
    // Brings the total to 299000 + 300 + 1000 = 300300 ms, just past the limit, so the next
    // activation may fetch.
    loop.AdvanceBy(1000ms);
    dialog->GetEventHandler()->ProcessEvent(activated);
    // One millisecond short of the delay: the fetch must not be out yet. The wait below then lets
    // it through, and exactly one GET is expected.
    loop.AdvanceBy(249ms);
    EXPECT_TRUE(Journal("/api/activitydiversionmapping/").empty());
    ASSERT_TRUE(Wait([&] { return Methods("/api/activitydiversionmapping/").size() == 1; }));
    EXPECT_EQ(Methods("/api/activitydiversionmapping/")[0], "GET");

    // A mapping whose activity is gone offers deletion only.
    bool set = false;
    // The flag follows the latest status, so it is true only when that status is ANSWERED.
    auto keep = services.mappings->ConnectSetStatus(
        [&](mdl::diversion::RequestStatus s, const mdl::diversion::OperationResult&) {
            set = s == mdl::diversion::ANSWERED;
        });
    // Set through the service, because the dialog offers only activities that exist and could not
    // create a mapping for "gone".
    services.mappings->SetMappings(lab.BaseUrlW(), services.remote->GetDomain(L""),
                                   services.remote->GetUserId(L""), services.contactTicket,
                                   {{L"gone", L"+4611"}, {L"busy", L"+4622"}});
    ASSERT_TRUE(Wait([&] { return set && rows().size() == 2; }));
    // The first row is the mapping for "gone". With no activity to choose, its number and Save are
    // locked and Remove is all that is left.
    Click(rows()[0]);
    EXPECT_EQ(activity->GetCount(), 0u);
    EXPECT_FALSE(number->IsEnabled());
    EXPECT_FALSE(button(gui::CallDiversionDialog::kSaveId)->IsEnabled());
    EXPECT_TRUE(button(gui::CallDiversionDialog::kRemoveId)->IsEnabled());
}

}  // namespace

namespace {

// Closing with a changed number asks first, and the dialog stays open until the answer; closing
// without changes asks nothing. One mapping is saved at the start, so that each round has a row to
// change.
TEST_F(OwnPresenceCardTest, TheDiversionDialogClosesByItsCloseBoxOrEscapeAskingAboutChanges) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("activityDiversion")"));
    gui::ViewOwnPresenceServices dialogServices(registry, *services.settings);
    gui::CallDiversionDialogManager dialogs(dialogServices);
    services.diversionDialogs = &dialogs;
    ChooseActivity(6, 6);
    ASSERT_TRUE(Wait([&] { return dialogs.GetDialog() != nullptr; }));
    gui::CallDiversionDialog* dialog = dialogs.GetDialog();
    ASSERT_TRUE(guitest::AwaitKeyboard(dialog));
    ASSERT_TRUE(Wait([&] { return dialog->GetListState() == gui::CallDiversionDialog::Empty; }));
    Click(dialog->FindWindow(gui::CallDiversionDialog::kAddId));
    In<wxChoice>(dialog, "activityChoice")->SetSelection(2);  // Lunch
    In<wxTextCtrl>(dialog, "diversionNumber")->ChangeValue("+46701112233");
    Click(dialog->FindWindow(gui::CallDiversionDialog::kSaveId));
    ASSERT_TRUE(Wait([&] { return dialog->GetList()->GetItems().size() == 1; }));
    // Keeps only the POSTs, since opening the dialog also fetches from this path.
    const auto posts = [&] {
        Entries sent;
        for (const auto& e : Journal("/api/activitydiversionmapping/"))
            if (e.method == "POST") sent.push_back(e);
        return sent;
    };
    const struct {
        const char* name;
        int answer;
        std::size_t posted;
    } cases[] = {
        {"No closes without saving", wxID_NO, 0},
        {"Yes saves, then closes", wxID_YES, 1},
    };
    for (const auto& c : cases) {
        // The first round uses the dialog that is still open; the second has to open a new one,
        // because closing cleared the manager's pointer.
        if (dialogs.GetDialog() == nullptr) dialogs.ShowDialog();
        dialog = dialogs.GetDialog();
        // "No" saved nothing, so the reopened dialog lists the same single mapping with its old
        // number, and the new number is again a change.
        ASSERT_TRUE(Wait([&] { return dialog->GetList()->GetItems().size() == 1; })) << c.name;
        guitest::WaitShown(dialog);
        Click(dialog->GetList()->GetItems()[0]);
        ASSERT_TRUE(dialog->IsEditorShown()) << c.name;
        // By id: the rows show their numbers under the same name.
        auto* number =
            dynamic_cast<wxTextCtrl*>(dialog->FindWindow(gui::CallDiversionDialog::kNumberId));
        ASSERT_NE(number, nullptr) << c.name;
        ASSERT_TRUE(number->IsEnabled()) << c.name;
        number->ChangeValue("+46709998877");
        lab.ClearJournal();
        // Close sends the same close event as the close box. The question appears without blocking
        // this call, so it has to be waited for.
        dialog->Close();
        ASSERT_TRUE(Wait([&] { return dialog->GetQuestion() != nullptr; }, 100)) << c.name;
        EXPECT_EQ(dialogs.GetDialog(), dialog) << c.name << ": open while asking";
        wxWindow* button = dialog->GetQuestion()->FindWindow(c.answer);
        ASSERT_NE(button, nullptr);
        wxCommandEvent press(wxEVT_BUTTON, c.answer);
        press.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(press);
        ASSERT_TRUE(Wait([&] { return dialogs.GetDialog() == nullptr; }, 300)) << c.name;
        EXPECT_EQ(posts().size(), c.posted) << c.name;
        // Only "Yes" sends a request, and it must carry the number typed just before closing.
        if (c.posted != 0) {
            EXPECT_NE(posts()[0].body.find("+46709998877"), std::string::npos) << posts()[0].body;
        }
    }

    // Escape closes it as the close box does, straight after it opened.
    dialogs.ShowDialog();
    dialog = dialogs.GetDialog();
    ASSERT_NE(dialog, nullptr);
    guitest::WaitShown(dialog);
    // Keys go to the active window, so the dialog must be active before Escape is pressed. Nothing
    // was edited, so it closes without a question.
    ASSERT_TRUE(Wait([&] { return dialog->IsActive(); }, 300));
    ASSERT_TRUE(guitest::PressKey(dialog, WXK_ESCAPE));
    EXPECT_TRUE(Wait([&] { return dialogs.GetDialog() == nullptr; }, 300));
}

}  // namespace
