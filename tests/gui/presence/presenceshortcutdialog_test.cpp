// The presence shortcut dialog opened from the own presence card of a signed-in view, against
// the lab server's shortcut store and, with that service switched off, the user's local store.
#include <wx/button.h>
#include <wx/stattext.h>

#include "engine/core/settingschangeset.h"
#include "engine/presence/shortcutmanager.h"
#include "presence/iconlistitem.h"
#include "presence/iconlistwindow.h"
#include "presence/ownpresencecardfixture.h"
#include "presence/presenceshortcutdialog.h"
#include "presence/presenceshortcutdialogmanager.h"
#include "presence/presenceshortcutlistitem.h"
#include "presence/presenceshortcutlistwindow.h"
#include "presence/throbber.h"

namespace {

using namespace std::chrono_literals;
using gui::PresenceShortcutDialog;
using presencetest::Entries;

constexpr const char* kShortcuts = "/api/presence/shortcut/";

class PresenceShortcutDialogTest : public presencetest::OwnPresenceCardTest {
public:
    PresenceShortcutDialogTest()
        : dialogServices(registry, *services.settings), dialogs(dialogServices) {
        services.shortcutDialogs = &dialogs;
    }

    // Opens the dialog through the card's "Edit shortcuts..." entry, which follows the shown
    // shortcuts; `downs` as for ChooseActivity, where disabled entries come before it.
    PresenceShortcutDialog* OpenFromCard(int shortcutsShown, int downs = -1) {
        const auto shown = ChooseActivity(shortcutsShown, downs);
        EXPECT_GT(shown.size(), static_cast<std::size_t>(shortcutsShown));
        if (shown.size() > static_cast<std::size_t>(shortcutsShown)) {
            EXPECT_EQ(shown[shortcutsShown].label, "Edit shortcuts...");
        }
        EXPECT_TRUE(Wait([&] { return dialogs.GetDialog() != nullptr; }));
        // Once it holds the keyboard: the window manager's activation, late on a loaded machine,
        // would otherwise reload a stale list in the middle of a test's steps.
        if (dialogs.GetDialog() == nullptr || !guitest::AwaitKeyboard(dialogs.GetDialog()))
            return nullptr;
        return dialogs.GetDialog();
    }
    PresenceShortcutDialog* Dialog() const { return dialogs.GetDialog(); }
    bool Loaded() {
        return Wait([&] {
            return Dialog() != nullptr && Dialog()->GetListState() != gui::DialogListSide::Loading;
        });
    }
    template <typename T>
    T* Control(int id) {
        return dynamic_cast<T*>(Dialog()->FindWindow(id));
    }
    void Press(int id) {
        wxWindow* button = Dialog()->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->IsEnabled()) << id;
        Click(button);
        Settle();
    }
    void Choose(int id, int index) {
        auto* choice = Control<wxChoice>(id);
        ASSERT_NE(choice, nullptr) << id;
        choice->SetSelection(index);
        wxCommandEvent chosen(wxEVT_CHOICE, id);
        chosen.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(chosen);
    }
    void SetName(const std::wstring& name) {
        Control<wxTextCtrl>(PresenceShortcutDialog::kNameId)->ChangeValue(name);
    }
    std::vector<gui::PresenceShortcutListItem*> Rows() const {
        std::vector<gui::PresenceShortcutListItem*> rows;
        for (gui::ListItem* item : Dialog()->GetList()->GetItems())
            if (auto* row = dynamic_cast<gui::PresenceShortcutListItem*>(item)) rows.push_back(row);
        return rows;
    }
    std::vector<std::wstring> Titles() const {
        std::vector<std::wstring> titles;
        for (auto* row : Rows()) titles.push_back(row->GetTitle());
        return titles;
    }
    gui::PresenceShortcutListItem* Row(const std::wstring& title) const {
        for (auto* row : Rows())
            if (row->GetTitle() == title) return row;
        return nullptr;
    }
    void ClickRow(const std::wstring& title) {
        gui::PresenceShortcutListItem* row = Row(title);
        ASSERT_NE(row, nullptr) << orlisk::ToNarrowString(title);
        Dialog()->GetList()->ScrollToItem(row);
        Settle();
        Click(row);
        Settle();
    }
    // Answers the newest question through its button's own event: where the window manager
    // puts the question is not under test, and a click that lands before it is placed goes
    // astray.
    void Answer(::MessageDialog* question, int id) {
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(guitest::PressButton(question, id));
        Settle();
    }
    ::MessageDialog* Question() {
        Wait([&] { return Dialog() != nullptr && Dialog()->GetQuestion() != nullptr; }, 100);
        return Dialog() == nullptr ? nullptr : Dialog()->GetQuestion();
    }
    Entries Sent(const std::string& method) {
        Entries sent;
        for (const auto& e : Journal(kShortcuts))
            if (e.method == method) sent.push_back(e);
        return sent;
    }
    // Stores a shortcut through the account's manager, as another client would have.
    std::wstring Store(const std::wstring& name, const std::wstring& activity,
                       mdl::presence::ShortcutDurationType type, long minutes, int order,
                       const std::wstring& image) {
        auto shortcut = mdl::presence::Shortcut::Create();
        shortcut->SetName(name);
        shortcut->SetActivityId(activity);
        shortcut->SetDurationType(type);
        shortcut->SetDurationMinutes(minutes);
        shortcut->SetOrder(order);
        shortcut->SetImageId(image);
        long status = 0;
        auto keep = services.shortcuts->CreateShortcut(shortcut, [&](long s, auto) { status = s; });
        EXPECT_TRUE(Wait([&] { return status != 0; }));
        EXPECT_GE(status, 200);
        EXPECT_LE(status, 299);
        return shortcut->GetId();
    }
    // Just after the view's own refresh of the account's data, which lists the shortcuts once a
    // minute: the dialog's requests are then the only ones for a while. The journal is cleared.
    void AfterViewRefresh() {
        lab.ClearJournal();
        bool refreshed = false;
        for (int second = 0; second < 70 && !refreshed; ++second) {
            loop.AdvanceBy(1000ms);
            refreshed = Wait([&] { return !Sent("GET").empty(); }, 5);
        }
        ASSERT_TRUE(refreshed);
        Settle();
        lab.ClearJournal();
    }

    gui::ViewOwnPresenceServices dialogServices;
    gui::PresenceShortcutDialogManager dialogs;
};

TEST_F(PresenceShortcutDialogTest, OpensLoadingThenShowsTheEmptyPanelAndTheAddedShortcut) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("availabilityOverride", "diversion")"));
    PresenceShortcutDialog* dialog = OpenFromCard(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Presence shortcuts");
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Empty);

    // Opened afresh, the animation runs for 250 ms before the list is asked for.
    dialogs.CloseDialog();
    EXPECT_EQ(Dialog(), nullptr);
    ASSERT_NO_FATAL_FAILURE(AfterViewRefresh());
    dialogs.ShowDialog();
    dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Loading);
    EXPECT_FALSE(dialog->IsEditorShown());
    loop.AdvanceBy(230ms);
    guitest::Pump(300ms);
    EXPECT_TRUE(In<gui::Throbber>(dialog, "throbber")->IsRunning());
    EXPECT_TRUE(Sent("GET").empty());
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(Sent("GET").size(), 1u);
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Empty);
    EXPECT_FALSE(In<gui::Throbber>(dialog, "throbber")->IsRunning());
    guitest::WaitShown(dialog);
    Shot("shortcuts-empty.png");

    // A second request for the dialog raises the same one.
    dialogs.ShowDialog();
    EXPECT_EQ(Dialog(), dialog);

    Press(PresenceShortcutDialog::kAddId);
    ASSERT_TRUE(dialog->IsEditorShown());
    // Nine icons, the first chosen; durations without "Until next workday".
    ASSERT_EQ(dialog->GetIconPicker()->GetItems().size(), 9u);
    EXPECT_EQ(dialog->GetIconPicker()->GetCurrentIconItem()->GetIconId(), L"ic_shortcut_big_green");
    auto* duration = Control<wxChoice>(PresenceShortcutDialog::kDurationId);
    ASSERT_EQ(duration->GetCount(), 10u);
    EXPECT_EQ(duration->GetString(1), "~15 minutes");
    auto* availability = Control<wxChoice>(PresenceShortcutDialog::kAvailabilityId);
    auto* number = Control<wxTextCtrl>(PresenceShortcutDialog::kNumberId);
    EXPECT_FALSE(number->IsEnabled());

    SetName(L"Zebra crossing");
    Choose(PresenceShortcutDialog::kActivityId, 1);  // Busy
    EXPECT_EQ(availability->GetStringSelection(), "Do not disturb");
    Choose(PresenceShortcutDialog::kActivityId, 0);  // Available
    EXPECT_EQ(availability->GetStringSelection(), "Available");
    Choose(PresenceShortcutDialog::kActivityId, 1);
    duration->SetSelection(5);                        // ~1 hour 30 minutes
    Choose(PresenceShortcutDialog::kDiversionId, 2);  // override
    EXPECT_TRUE(number->IsEnabled());
    // An override without a number is refused before anything is sent.
    Press(PresenceShortcutDialog::kSaveId);
    EXPECT_TRUE(dialog->GetErrorBar()->IsShown());
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Phone number is not a valid number");
    EXPECT_TRUE(Sent("POST").empty());
    number->ChangeValue("+46701234567");
    gui::IconListWindow* icons = dialog->GetIconPicker();
    icons->ScrollToItem(icons->GetItems()[2]);
    Settle();
    Click(icons->GetItems()[2]);  // the car
    EXPECT_EQ(icons->GetCurrentIconItem()->GetIconId(), L"ic_shortcut_car");
    Shot("shortcuts-editor.png");
    Shot("shortcuts-icon-picker.png");
    Press(PresenceShortcutDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return Sent("POST").size() == 1; }));
    const std::string body = Sent("POST")[0].body;
    for (const char* part : {"<name>Zebra crossing</name>", "<activityId>busy</activityId>",
                             "<available>false</available>", "<durationType>MINUTES</durationType>",
                             "<durationMinutes>90</durationMinutes>",
                             "<applyDiversionNumber>true</applyDiversionNumber>",
                             "<diversionPhoneNumber>+46701234567</diversionPhoneNumber>",
                             "<order>0</order>", "<imageId>ic_shortcut_car</imageId>"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    EXPECT_FALSE(dialog->GetErrorBar()->IsShown());
    ASSERT_TRUE(Wait([&] { return Rows().size() == 1; }));
    EXPECT_FALSE(dialog->IsEditorShown());
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Filled);
    EXPECT_EQ(Rows()[0]->GetDescription(), L"Busy, ~1 hour 30 minutes");

    // The card offers it at once, and choosing it publishes its presence.
    dialogs.CloseDialog();
    view->Raise();
    lab.ClearJournal();
    const auto shown = ChooseActivity(0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].label, "Zebra crossing : Busy, ~1h 30m");
    ASSERT_TRUE(Wait([&] { return !results.empty(); }));
    const Entries puts = Journal("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find("<id>busy</id>"), std::string::npos) << puts[0].body;
}

TEST_F(PresenceShortcutDialogTest, TheDialogFitsTheScreenWithItsButtonsInReach) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("availabilityOverride", "diversion")"));
    PresenceShortcutDialog* dialog = OpenFromCard(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());
    EXPECT_TRUE(guitest::Reachable(dialog));
    EXPECT_TRUE(guitest::Reachable(dialog->FindWindow(PresenceShortcutDialog::kAddId)));
    Press(PresenceShortcutDialog::kAddId);
    ASSERT_TRUE(dialog->IsEditorShown());
    for (int id : {PresenceShortcutDialog::kSaveId, PresenceShortcutDialog::kCancelId})
        EXPECT_TRUE(guitest::Reachable(dialog->FindWindow(id))) << id;
    Shot("shortcuts-fitted.png");
}

TEST_F(PresenceShortcutDialogTest, ListsByNameAndReloadsOnlyAfterFiveMinutes) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    Store(L"Tom & Jerry", L"available", mdl::presence::NO_END_TIME, 0, 2, L"ic_shortcut_coffee");
    Store(L"", L"lunch", mdl::presence::MINUTES, 30, 1, L"ic_shortcut_pizza");
    Store(L"gone fishing", L"retired", mdl::presence::MINUTES, 15, 3, L"IC_SHORTCUT_CAR");
    Store(L"Tomorrow", L"busy", mdl::presence::UNTIL_NEXT_WORKING_DAY, 0, 4, L"");
    // The card shows the three it can (not the one of the feature that is off), the one of the
    // activity no longer provisioned disabled.
    PresenceShortcutDialog* dialog = OpenFromCard(3, 3);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Titles(),
              (std::vector<std::wstring>{L"Unnamed shortcut", L"gone fishing", L"Tom & Jerry"}));
    EXPECT_EQ(Row(L"Unnamed shortcut")->GetDescription(), L"Lunch, ~30 minutes");
    EXPECT_EQ(Row(L"Tom & Jerry")->GetDescription(), L"Available, No end time");
    EXPECT_EQ(Row(L"gone fishing")->GetDescription(), L"~15 minutes");
    EXPECT_EQ(Row(L"gone fishing")->GetWarning(),
              L"Activity no longer valid. Please update the shortcut.");
    EXPECT_EQ(Row(L"Tom & Jerry")->GetWarning(), L"");
    Shot("shortcuts-list.png");

    // Only the one of the feature that is off: the empty panel, not an empty list.
    for (auto* row : Rows()) {
        bool done = false;
        auto keep = services.shortcuts->DeleteShortcut(row->GetShortcut()->GetId(),
                                                       [&](long, auto) { done = true; });
        ASSERT_TRUE(Wait([&] { return done; }));
    }
    // The view's own refreshes in these minutes list the shortcuts too; a reload of the
    // dialog shows in its rows, rebuilt, and its state.
    const auto before = Dialog()->GetList()->GetItems();
    loop.AdvanceBy(299000ms);
    wxActivateEvent activated(wxEVT_ACTIVATE, true);
    dialog->GetEventHandler()->ProcessEvent(activated);
    loop.AdvanceBy(300ms);
    Settle();
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Filled) << "sooner than five minutes";
    EXPECT_EQ(Dialog()->GetList()->GetItems(), before);
    loop.AdvanceBy(1000ms);
    dialog->GetEventHandler()->ProcessEvent(activated);
    loop.AdvanceBy(249ms);
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Filled);
    loop.AdvanceBy(1ms);
    // The reload has begun: still loading, or already shown where the shortcuts' own cache,
    // filled by the view's refresh meanwhile, answered at once.
    EXPECT_NE(dialog->GetListState(), gui::DialogListSide::Filled);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Empty);
}

TEST_F(PresenceShortcutDialogTest, AnEditKeepsTheStoredOrderAndAFailedSaveKeepsEveryValue) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("availabilityOverride", "diversion")"));
    const std::wstring id =
        Store(L"Tea", L"lunch", mdl::presence::MINUTES, 45, 4, L"ic_shortcut_coffee");
    Store(L"Zoo", L"busy", mdl::presence::NO_END_TIME, 0, 1, L"ic_shortcut_car");
    PresenceShortcutDialog* dialog = OpenFromCard(2);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());
    ClickRow(L"Tea");
    ASSERT_TRUE(dialog->IsEditorShown());
    EXPECT_TRUE(dialog->FindWindow(PresenceShortcutDialog::kRemoveId)->IsEnabled());
    EXPECT_EQ(Control<wxTextCtrl>(PresenceShortcutDialog::kNameId)->GetValue(), "Tea");
    EXPECT_EQ(Control<wxChoice>(PresenceShortcutDialog::kDurationId)->GetStringSelection(),
              "~45 minutes");
    EXPECT_EQ(dialog->GetIconPicker()->GetCurrentIconItem()->GetIconId(), L"ic_shortcut_coffee");

    // A refused and an unanswered save each keep the form as typed, with the banner.
    const struct {
        const char* name;
        const char* fault;
    } failures[] = {
        {"refused", R"({"path": "/api/presence/shortcut/", "method": "PUT", "status": 500,
                        "times": 1})"},
        // Every try: the client may send once more on a new connection.
        {"dropped", R"({"path": "/api/presence/shortcut/", "method": "PUT", "drop": true})"},
    };
    SetName(L"Tea for two");
    Choose(PresenceShortcutDialog::kDiversionId, 1);  // ignore
    for (const auto& f : failures) {
        lab.ArmFault(f.fault);
        lab.ClearJournal();
        Press(PresenceShortcutDialog::kSaveId);
        ASSERT_TRUE(Wait([&] { return dialog->GetErrorBar()->IsShown(); })) << f.name;
        EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Failed to set presence shortcut.") << f.name;
        EXPECT_TRUE(dialog->IsEditorShown()) << f.name;
        EXPECT_EQ(Control<wxTextCtrl>(PresenceShortcutDialog::kNameId)->GetValue(), "Tea for two");
        EXPECT_EQ(Control<wxChoice>(PresenceShortcutDialog::kDiversionId)->GetSelection(), 1);
        EXPECT_TRUE(dialog->FindWindow(PresenceShortcutDialog::kSaveId)->IsEnabled()) << f.name;
    }
    Shot("shortcuts-banner.png");

    lab.Admin("DELETE", "/_admin/faults");
    lab.ClearJournal();
    Press(PresenceShortcutDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return Sent("PUT").size() == 1; }));
    const auto put = Sent("PUT")[0];
    EXPECT_NE(put.path.find(orlisk::ToNarrowString(id)), std::string::npos) << put.path;
    EXPECT_NE(put.body.find("<name>Tea for two</name>"), std::string::npos) << put.body;
    // Kept for the user's other clients.
    EXPECT_NE(put.body.find("<order>4</order>"), std::string::npos) << put.body;
    EXPECT_NE(put.body.find("<applyDiversionNumber>true</applyDiversionNumber>"), std::string::npos)
        << put.body;
    ASSERT_TRUE(Wait([&] { return Row(L"Tea for two") != nullptr; }));
    EXPECT_FALSE(dialog->IsEditorShown());
    EXPECT_FALSE(dialog->GetErrorBar()->IsShown());
}

// A new shortcut starts with its name, and an open one is renamed most often: Add and a row's
// click leave the keyboard in the Name field (not in the icon picker the form resets).
TEST_F(PresenceShortcutDialogTest, TheFormOpensWithTheKeyboardInTheNameField) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    PresenceShortcutDialog* dialog = OpenFromCard(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());
    auto* name = Control<wxTextCtrl>(PresenceShortcutDialog::kNameId);
    const auto focused = [&] {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus == nullptr ? std::string("nothing")
                                : wxString(focus->GetClassInfo()->GetClassName()).ToStdString() +
                                      " " + focus->GetName().ToStdString();
    };
    // Types `text` at the end of what the field holds, which then reads `expected`.
    const auto type = [&](const char* text, const std::wstring& expected, const char* when) {
        ASSERT_TRUE(dialog->IsEditorShown()) << when;
        EXPECT_TRUE(Wait([&] { return wxWindow::FindFocus() == name; }, 300))
            << when << ": focus in " << focused();
        EXPECT_TRUE(guitest::PressKey(name, WXK_END)) << when;
        EXPECT_TRUE(guitest::TypeText(name, text)) << when;
        Settle();
        EXPECT_EQ(name->GetValue().ToStdWstring(), expected) << when;
    };

    Press(PresenceShortcutDialog::kAddId);
    ASSERT_NO_FATAL_FAILURE(type("Desk", L"Desk", "Add on the empty list"));
    Shot("shortcuts-add-name-focused.png");
    Press(PresenceShortcutDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return Row(L"Desk") != nullptr; }));

    ClickRow(L"Desk");
    ASSERT_NO_FATAL_FAILURE(type(" duty", L"Desk duty", "a row clicked"));
    Press(PresenceShortcutDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return Row(L"Desk duty") != nullptr; }));

    ClickRow(L"Desk duty");
    Press(PresenceShortcutDialog::kAddId);
    ASSERT_NO_FATAL_FAILURE(type("Lunch", L"Lunch", "Add with a row open"));
}

TEST_F(PresenceShortcutDialogTest, EscapeClosesTheDialogAsItsCloseBoxDoes) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    Store(L"Desk", L"busy", mdl::presence::MINUTES, 60, 1, L"ic_shortcut_home");
    PresenceShortcutDialog* dialog = OpenFromCard(1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());

    // From the name field of a stored shortcut being changed: the edit is asked about first.
    ClickRow(L"Desk");
    auto* name = Control<wxTextCtrl>(PresenceShortcutDialog::kNameId);
    ASSERT_TRUE(Wait([&] { return wxWindow::FindFocus() == name; }, 300));
    ASSERT_TRUE(guitest::PressKey(name, WXK_END));
    ASSERT_TRUE(guitest::TypeText(name, " duty"));
    ASSERT_EQ(name->GetValue(), "Desk duty");
    ASSERT_TRUE(guitest::PressKey(name, WXK_ESCAPE));
    ::MessageDialog* question = Question();
    ASSERT_NE(question, nullptr) << "Escape asks before it throws the change away";
    EXPECT_EQ(Dialog(), dialog);
    Answer(question, wxID_NO);
    ASSERT_TRUE(Wait([&] { return Dialog() == nullptr; }));

    // With nothing changed it closes at once, also straight after it opened.
    dialog = OpenFromCard(1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());
    ASSERT_TRUE(Wait([&] { return dialog->IsActive(); }, 300));
    ASSERT_TRUE(guitest::PressKey(dialog, WXK_ESCAPE));
    EXPECT_TRUE(Wait([&] { return Dialog() == nullptr; }));
}

TEST_F(PresenceShortcutDialogTest, UnsavedChangesAreAskedAboutAndOnlyTheNewestQuestionActs) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    Store(L"Alpha", L"busy", mdl::presence::MINUTES, 60, 1, L"ic_shortcut_home");
    Store(L"Beta", L"lunch", mdl::presence::MINUTES, 30, 2, L"ic_shortcut_pizza");
    PresenceShortcutDialog* dialog = OpenFromCard(2);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());

    // The row that was clicked is current while its question is open; No closes the form.
    ClickRow(L"Alpha");
    SetName(L"Alpha changed");
    lab.ClearJournal();
    ClickRow(L"Beta");
    ::MessageDialog* question = Question();
    ASSERT_NE(question, nullptr);
    // The name as stored, not as typed.
    EXPECT_NE(guitest::StaticTexts(question).find("changes to \"Alpha\""), std::string::npos)
        << guitest::StaticTexts(question);
    EXPECT_EQ(dialog->GetList()->GetCurrentShortcutItem(), Row(L"Beta"));
    Answer(question, wxID_NO);
    EXPECT_FALSE(dialog->IsEditorShown());
    EXPECT_TRUE(Sent("PUT").empty());

    // Add asks too, and Yes saves.
    ClickRow(L"Alpha");
    SetName(L"Alpha again");
    Press(PresenceShortcutDialog::kAddId);
    Answer(Question(), wxID_YES);
    ASSERT_TRUE(Wait([&] { return Sent("PUT").size() == 1; }));
    EXPECT_NE(Sent("PUT")[0].body.find("<name>Alpha again</name>"), std::string::npos);
    ASSERT_TRUE(Wait([&] { return Row(L"Alpha again") != nullptr; }));
    EXPECT_FALSE(dialog->IsEditorShown());

    // Two questions open: the older one's Yes only closes it.
    lab.ClearJournal();
    ClickRow(L"Beta");
    SetName(L"Beta changed");
    Press(PresenceShortcutDialog::kAddId);
    ::MessageDialog* older = Question();
    Press(PresenceShortcutDialog::kAddId);
    ::MessageDialog* newer = Question();
    ASSERT_NE(older, newer);
    Answer(older, wxID_YES);
    Settle();
    EXPECT_TRUE(Sent("PUT").empty());
    EXPECT_TRUE(dialog->IsEditorShown());
    Answer(newer, wxID_NO);
    EXPECT_FALSE(dialog->IsEditorShown());
    EXPECT_TRUE(Sent("PUT").empty());

    // The close box with changes asks; Yes saves, then the dialog closes.
    ClickRow(L"Beta");
    SetName(L"Beta at last");
    dialog->Close();
    Settle();
    ASSERT_EQ(Dialog(), dialog) << "still open while asking";
    Answer(Question(), wxID_YES);
    ASSERT_TRUE(Wait([&] { return Dialog() == nullptr; }));
    ASSERT_EQ(Sent("PUT").size(), 1u);
    EXPECT_NE(Sent("PUT")[0].body.find("<name>Beta at last</name>"), std::string::npos);
}

TEST_F(PresenceShortcutDialogTest, ADeletionIsConfirmedAndOneTheServerNoLongerKnowsCountsAsDone) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    Store(L"Keep", L"busy", mdl::presence::MINUTES, 60, 1, L"ic_shortcut_home");
    const std::wstring goneId =
        Store(L"Vanished", L"lunch", mdl::presence::MINUTES, 30, 2, L"ic_shortcut_pizza");
    PresenceShortcutDialog* dialog = OpenFromCard(2);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());

    // No only closes the question.
    ClickRow(L"Keep");
    lab.ClearJournal();
    Press(PresenceShortcutDialog::kRemoveId);
    ::MessageDialog* question = Question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->GetTitle(), "Delete");
    Answer(question, wxID_NO);
    EXPECT_TRUE(Sent("DELETE").empty());

    // Another client deleted it already: the 404 is what the user wanted.
    bool deleted = false;
    auto keep = services.shortcuts->DeleteShortcut(goneId, [&](long, auto) { deleted = true; });
    ASSERT_TRUE(Wait([&] { return deleted; }));
    ClickRow(L"Vanished");
    lab.ClearJournal();
    Press(PresenceShortcutDialog::kRemoveId);
    Answer(Question(), wxID_YES);
    ASSERT_TRUE(Wait([&] { return Sent("DELETE").size() == 1; }));
    ASSERT_TRUE(Wait([&] { return Rows().size() == 1; }));
    EXPECT_FALSE(dialog->GetErrorBar()->IsShown());
    EXPECT_FALSE(dialog->IsEditorShown());

    // A refused deletion shows the banner and reloads.
    ClickRow(L"Keep");
    lab.ArmFault(R"({"path": "/api/presence/shortcut/", "method": "DELETE", "status": 500,
                     "times": 1})");
    Press(PresenceShortcutDialog::kRemoveId);
    Answer(Question(), wxID_YES);
    ASSERT_TRUE(Wait([&] { return dialog->GetErrorBar()->IsShown(); }));
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Failed to delete presence shortcut.");

    // After a reload with no row current the remove button only disables itself.
    ASSERT_TRUE(Loaded());
    Press(PresenceShortcutDialog::kRemoveId);
    EXPECT_FALSE(dialog->FindWindow(PresenceShortcutDialog::kRemoveId)->IsEnabled());
    EXPECT_EQ(Question(), nullptr);

    // A change of user closes the dialog at once.
    {
        mdl::SettingsChangeSet changes(*services.settings, 0);
        changes.SetString(L"/server/user-name", L"bob");
    }
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(PresenceShortcutDialogTest,
       TheLocalStoreServesUntilTheNextStartMovesItsShortcutsToTheServer) {
    lab.Admin("PUT", "/_admin/shortcut-service", R"({"enabled": false})");
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    PresenceShortcutDialog* dialog = OpenFromCard(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetListState(), gui::DialogListSide::Empty);

    const auto add = [&](const std::wstring& name, int activity) {
        Press(PresenceShortcutDialog::kAddId);
        SetName(name);
        Choose(PresenceShortcutDialog::kActivityId, activity);
        Press(PresenceShortcutDialog::kSaveId);
    };
    add(L"Desk", 2);
    ASSERT_TRUE(Wait([&] { return Row(L"Desk") != nullptr; }));
    add(L"Commute", 1);
    ASSERT_TRUE(Wait([&] { return Rows().size() == 2; }));
    // The local store delivers them in the order they were made.
    EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Desk", L"Commute"}));

    // Edit, with its question from the close box answered No: nothing changes.
    ClickRow(L"Desk");
    SetName(L"Desk duty");
    Press(PresenceShortcutDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return Row(L"Desk duty") != nullptr; }));
    ClickRow(L"Commute");
    ASSERT_TRUE(Wait([&] { return dialog->GetList()->GetCurrentShortcutItem() != nullptr; }));
    Press(PresenceShortcutDialog::kRemoveId);
    Answer(Question(), wxID_YES);
    ASSERT_TRUE(Wait([&] { return Rows().size() == 1; }));
    ClickRow(L"Desk duty");
    SetName(L"Not kept");
    dialog->Close();
    Answer(Question(), wxID_NO);
    ASSERT_TRUE(Wait([&] { return Dialog() == nullptr; }));
    for (const auto& e : Journal(kShortcuts))
        EXPECT_EQ(e.method, "GET") << "only the list is asked of a server without the service";

    // A server found without the service stays so for the account's life: with the service
    // back, the dialog still keeps its shortcuts locally.
    lab.Admin("PUT", "/_admin/shortcut-service", R"({"enabled": true})");
    dialogs.ShowDialog();
    ASSERT_NE(Dialog(), nullptr);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Desk duty"}));
    lab.ClearJournal();
    add(L"Office day", 0);
    ASSERT_TRUE(Wait([&] { return Row(L"Office day") != nullptr; }));
    Settle();
    EXPECT_TRUE(Sent("POST").empty());
    Dialog()->Close();
    ASSERT_TRUE(Wait([&] { return Dialog() == nullptr; }));

    // The next start's manager meets the service and moves the local shortcuts to the server,
    // which lists them from then on; the local store is left empty.
    const auto stored = [&] {
        return account->GetSettingsManager()->GetString(mdl::presence::ShortcutManager::kSettingKey,
                                                        L"");
    };
    ASSERT_NE(stored().find(L"Desk duty"), std::wstring::npos);
    auto next = mdl::presence::CreateShortcutManager(
        account->GetSettingsManager(), account->GetHttpManager(), account->GetApiAccess(),
        &account->GetTicketManager());
    next->Start();
    ASSERT_TRUE(Wait([&] {
        return Sent("POST").size() == 2 && stored().find(L"Desk") == std::wstring::npos;
    })) << orlisk::ToNarrowString(stored());
    services.shortcuts = next.get();
    dialogs.ShowDialog();
    ASSERT_TRUE(Loaded());
    ASSERT_TRUE(Wait([&] { return Rows().size() == 2; }));
    EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Desk duty", L"Office day"}));
    Dialog()->Close();
    ASSERT_TRUE(Wait([&] { return Dialog() == nullptr; }));
    services.shortcuts = account->GetShortcutManager();
}

TEST_F(PresenceShortcutDialogTest, ALateListAfterTheDialogClosedReachesNothing) {
    ASSERT_NO_FATAL_FAILURE(SignIn(R"("diversion")"));
    lab.ArmFault(R"({"path": "/api/presence/shortcut/", "method": "GET", "delayMs": 1500,
                     "times": 1})");
    PresenceShortcutDialog* dialog = OpenFromCard(0);
    ASSERT_NE(dialog, nullptr);
    // The view's own refresh may list the shortcuts too.
    ASSERT_TRUE(Wait([&] { return !Sent("GET").empty(); }));
    dialogs.CloseDialog();
    EXPECT_EQ(Dialog(), nullptr);
    bool listed = false;
    auto keep = services.shortcuts->GetShortcuts([&](long, auto) { listed = true; });
    ASSERT_TRUE(Wait([&] { return listed; }));
    Settle();
    dialogs.ShowDialog();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Dialog()->GetListState(), gui::DialogListSide::Empty);
}

}  // namespace
