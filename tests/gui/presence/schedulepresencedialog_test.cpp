// The future presence dialog against the lab's presence schedule and time zones, signed in with
// the own presence card's fixture; run under a northern and a southern zone (TZ set by CTest).
#include <cstdlib>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/remoteid.h"
#include "engine/core/settingschangeset.h"
#include "engine/presence/ipresencemanager.h"
#include "engine/presence/itimezonemanager.h"
#include "presence/choicedata.h"
#include "presence/ownpresencecardfixture.h"
#include "presence/schedulepresencedateseparatorlistitem.h"
#include "presence/schedulepresencedialog.h"
#include "presence/schedulepresencedialogmanager.h"
#include "presence/schedulepresencelistitem.h"
#include "presence/schedulepresencelistwindow.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/userinfopopup.h"

namespace {

using namespace std::chrono_literals;
using gui::SchedulePresenceDialog;
using presencetest::Entries;

// Only the exact value "Australia/Sydney" selects the southern expectations. With TZ unset or set
// to anything else the tests compare against Stockholm's numbers, so running them under a third
// zone needs a further branch here and in the expected values.
bool Stockholm() {
    const char* zone = std::getenv("TZ");
    return zone == nullptr || std::string(zone) != "Australia/Sydney";
}

// A colleague whose details are known.
class KnownColleague : public mdl::Contact {
public:
    KnownColleague(mdl::RemoteId id, std::shared_ptr<mdl::ContactInfo> record)
        : mdl::Contact(nullptr, std::move(id)) {
        // The contact gets its record before any dialog sees it. The contacts made by Colleague()
        // go without one, which is enough for tests that look only at the name and address.
        SetRecord(std::move(record));
    }
};

// Drives the dialog through its real controls and reads the results from three places: the
// dialog's state, the rows of its list and the requests in the lab's journal. A test calls
// Start(), then either opens a dialog itself and keeps it in both dialog and opened, or lets the
// manager open one and sets dialog alone. The helpers below all work on dialog, so it has to be
// set before any of them is used.
class SchedulePresenceDialogTest : public presencetest::OwnPresenceCardTest {
public:
    // Members are built in the order of their declaration, so dialogServices has to stay declared
    // before dialogs, which takes it as its argument.
    SchedulePresenceDialogTest()
        : dialogServices(registry, *services.settings), dialogs(dialogServices) {
        services.scheduleDialogs = &dialogs;
        services.presenceSchedule = account->GetPresenceManager();
        services.timeZones = account->GetTimeZoneManager();
        services.settings->SetPresenceApi(true);
    }
    // Two owners are cleared up here: the manager closes the dialogs it opened, and a dialog made
    // by the test itself is destroyed through the weak reference. That reference turns null when
    // the window goes, so a dialog that is already gone is not destroyed twice. wxWidgets deletes
    // a top-level window later, from the event loop, which is why Settle comes last, while the
    // members the dialogs use still exist.
    ~SchedulePresenceDialogTest() override {
        dialogs.CloseDialogs();
        if (opened != nullptr) opened->Destroy();
        guitest::Settle();
    }

    // An ASSERT leaves only the function it stands in, so tests wrap this call in
    // ASSERT_NO_FATAL_FAILURE to stop when signing in fails. The time zones arrive after the
    // sign-in and have to be waited for, since the form offers them and needs them for its times.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(SignIn(""));
        ASSERT_TRUE(Wait([&] { return services.timeZones->HasTimeZones(); }));
    }
    // The own schedule opened on March 2027, where the lab's seeded events lie.
    SchedulePresenceDialog* OpenMarch() {
        // The last argument is the moment the dialog takes as its opening time. March 2027 is
        // therefore its current month, whatever the real date, and the tests rely on that when
        // they expect the Previous and Today buttons to be disabled there.
        dialog = opened = new SchedulePresenceDialog(dialogServices, nullptr, "Future presences",
                                                     wxDateTime(1, wxDateTime::Mar, 2027, 9, 0));
        guitest::WaitShown(dialog);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(Loaded());
        return dialog;
    }
    // Any state but loading counts, so an empty month and a failed fetch end the wait too, and
    // callers check the exact state themselves. After a press on Next or Previous this works only
    // because the dialog enters the loading state at once and not when its delayed request goes
    // out.
    bool Loaded() {
        return Wait(
            [&] { return dialog->GetCalendarState() != SchedulePresenceDialog::CALENDAR_LOADING; });
    }
    // Gives null when no child has the id or when it is of another class. Asking for wxWindow fits
    // a control of any class, which suits checks of the enabled state.
    template <typename T>
    T* Control(int id) {
        return dynamic_cast<T*>(dialog->FindWindow(id));
    }
    // The event goes straight to the button's handler, without the mouse, so the button need not
    // be visible. Such an event would reach a disabled button as well, hence the check of
    // IsEnabled first.
    void Press(int id) {
        wxWindow* button = dialog->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->IsEnabled()) << id;
        wxCommandEvent press(wxEVT_BUTTON, id);
        press.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(press);
        Settle();
    }
    // SetSelection sends no event in wxWidgets, so the choice event is sent by hand; without it
    // the dialog would not react to the new selection.
    void Choose(int id, int index) {
        auto* choice = Control<wxChoice>(id);
        ASSERT_NE(choice, nullptr) << id;
        choice->SetSelection(index);
        wxCommandEvent chosen(wxEVT_CHOICE, id);
        chosen.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(chosen);
    }
    // Looks the entry up by the text on screen, not by its stored key, so a changed label makes
    // the assertion fail with the text that was sought.
    void ChooseKey(int id, const wxString& text) {
        auto* choice = Control<wxChoice>(id);
        ASSERT_NE(choice, nullptr);
        const int index = choice->FindString(text);
        ASSERT_NE(index, wxNOT_FOUND) << text;
        Choose(id, index);
    }
    // Each moment goes to two controls: the date picker takes its day and the time control its
    // time of day. The values are plain wall-clock numbers; which zone they belong to is decided
    // by the form.
    void SetTimes(const wxDateTime& from, const wxDateTime& to) {
        Control<wxDatePickerCtrl>(SchedulePresenceDialog::kFromDateId)->SetValue(from);
        Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kFromTimeId)->SetTime(from);
        Control<wxDatePickerCtrl>(SchedulePresenceDialog::kToDateId)->SetValue(to);
        Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kToTimeId)->SetTime(to);
    }
    // Counts from 0 for Monday to 6 for Sunday, as the buttons' ids run on from kMondayId. This is
    // not the bit mask of the schedule rules, where Sunday is the lowest bit. All seven are
    // released first, so the list given is the whole selection: {0, 2} leaves Monday and
    // Wednesday.
    void SetWeekdays(std::initializer_list<int> mondayFirst) {
        for (int i = 0; i < 7; ++i)
            Control<wxToggleButton>(SchedulePresenceDialog::kMondayId + i)->SetValue(false);
        for (int i : mondayFirst)
            Control<wxToggleButton>(SchedulePresenceDialog::kMondayId + i)->SetValue(true);
    }
    // The list mixes headings and event rows, and the cast drops the headings. An empty name takes
    // the rows of every event. The pointers are the list's own items, so tests ask for them again
    // after anything that can reload the list.
    std::vector<gui::SchedulePresenceListItem*> Rows(const std::wstring& name = L"") const {
        std::vector<gui::SchedulePresenceListItem*> rows;
        for (gui::ListItem* item : dialog->GetEventList()->GetItems()) {
            auto* row = dynamic_cast<gui::SchedulePresenceListItem*>(item);
            if (row != nullptr && (name.empty() || row->GetPresence()->name == name))
                rows.push_back(row);
        }
        return rows;
    }
    // "day: times" of each row of the event, in list order.
    std::vector<std::string> RowTexts(const std::wstring& name) const {
        // The day is that of the row's local segment, not of the event's start, so one event over
        // several days gives a different number on each row. The times text has three parts, and
        // the last is empty when the event ends on the row's day, which leaves a trailing " | ".
        std::vector<std::string> texts;
        for (auto* row : Rows(name))
            texts.push_back(std::to_string(row->GetSegmentStart().date().day()) + ": " +
                            row->GetTimesText().ToStdString());
        return texts;
    }
    // Scrolls the row into view before clicking, since a real click needs a point that is on
    // screen.
    void ClickRow(gui::SchedulePresenceListItem* row) {
        ASSERT_NE(row, nullptr);
        gui::SchedulePresenceListWindow* list = dialog->GetEventList();
        int unitX = 0, unitY = 0;
        list->GetScrollPixelsPerUnit(&unitX, &unitY);
        // A row's position is relative to the visible part of the list, so it is turned back into
        // a position in the whole list before the scroll target is computed.
        const int top = list->CalcUnscrolledPosition(row->GetPosition()).y;
        // Scroll counts in units, and -1 leaves the horizontal position alone. The division rounds
        // down, so the row's top edge never ends up above the view: a top of 250 with units of 20
        // scrolls to 240 and leaves the row 10 pixels down. A unit of 0 means the list does not
        // scroll that way.
        if (unitY > 0) list->Scroll(-1, top / unitY);
        Settle();
        const wxRect shown = list->GetClientRect();
        // Tests a point just inside the row's left edge at half its height. If that is hidden, the
        // click would land on something else and the test would fail later for no visible reason.
        ASSERT_TRUE(shown.Contains(
            wxPoint(row->GetPosition().x + 1, row->GetPosition().y + row->GetSize().y / 2)))
            << "row at " << row->GetPosition().y << " of " << shown.height;
        Click(row);
        Settle();
    }
    ::MessageDialog* Question() {
        // The result of the wait is dropped on purpose: a null return tells the caller that no
        // question came up in time.
        Wait([&] { return dialog->GetQuestion() != nullptr; }, 200);
        return dialog->GetQuestion();
    }
    void Answer(int id) {
        ::MessageDialog* question = Question();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(guitest::PressButton(question, id));
        Settle();
    }
    // Returns the requests in the order they were made, without those for shortcuts, which share
    // the path prefix. The journal keeps growing, so tests clear it before a step whose requests
    // they want to count.
    Entries Sent(const std::string& method) {
        Entries sent;
        for (const auto& e : Journal("/api/presence/"))
            if (e.method == method && e.path.find("/shortcut/") == std::string::npos)
                sent.push_back(e);
        return sent;
    }
    // The window is raised and given time to paint, as the picture is taken from the screen and
    // would otherwise show whatever covers it.
    void ShotOf(wxWindow* window, const char* name) {
        window->Raise();
        guitest::AwaitPainted();
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }
    std::shared_ptr<mdl::Contact> Colleague(const std::string& user, const std::wstring& name) {
        return std::make_shared<mdl::Contact>(
            nullptr, mdl::RemoteId(sip::Uri("sip:" + user + "@" + lab.Domain()), name));
    }

    gui::ViewOwnPresenceServices dialogServices;
    gui::SchedulePresenceDialogManager dialogs;
    // The dialog under test, whoever created it. It is a plain pointer and has to be cleared by a
    // test that outlives the window.
    SchedulePresenceDialog* dialog = nullptr;
    // Set only for a dialog the test created with new; those of the manager are closed through the
    // manager.
    wxWeakRef<SchedulePresenceDialog> opened;
};

// Checks the list of one month as a whole, then the moves between months. The two zones differ in
// the number of rows as well as in their times: the holiday ends at 16:00Z, which is 17:00 on the
// 12th in Stockholm but 03:00 on the 13th in Sydney, so Sydney has a sixth row.
TEST_F(SchedulePresenceDialogTest, TheMonthListsEachLocalDayUnderItsHeading) {
    ASSERT_NO_FATAL_FAILURE(Start());
    OpenMarch();
    EXPECT_EQ(dialog->GetCalendarState(), SchedulePresenceDialog::CALENDAR_LIST);
    EXPECT_EQ(dialog->FormatMonthTitle(), "March 2027");
    // 2027-03-08T07:00Z to 2027-03-12T16:00Z: Stockholm at +1, Sydney at +11.
    const std::vector<std::string> holiday =
        Stockholm()
            ? std::vector<std::string>{"8: 08:00 | 2027-03-12 | 17:00",
                                       "9: All day | 2027-03-12 | 17:00",
                                       "10: All day | 2027-03-12 | 17:00",
                                       "11: All day | 2027-03-12 | 17:00", "12: 00:00 | 17:00 | "}
            : std::vector<std::string>{
                  "8: 18:00 | 2027-03-13 | 03:00",    "9: All day | 2027-03-13 | 03:00",
                  "10: All day | 2027-03-13 | 03:00", "11: All day | 2027-03-13 | 03:00",
                  "12: All day | 2027-03-13 | 03:00", "13: 00:00 | 03:00 | "};
    EXPECT_EQ(RowTexts(L"Skiing holiday"), holiday);
    // Mondays and Fridays at 11:00Z; Stockholm is at +2 after 28 March.
    const std::vector<std::string> lunch =
        Stockholm() ? std::vector<std::string>{"1: 12:00 | 13:00 | ",  "5: 12:00 | 13:00 | ",
                                               "8: 12:00 | 13:00 | ",  "12: 12:00 | 13:00 | ",
                                               "15: 12:00 | 13:00 | ", "19: 12:00 | 13:00 | ",
                                               "22: 12:00 | 13:00 | ", "26: 12:00 | 13:00 | ",
                                               "29: 13:00 | 14:00 | "}
                    : std::vector<std::string>{
                          "1: 22:00 | 23:00 | ",  "5: 22:00 | 23:00 | ",  "8: 22:00 | 23:00 | ",
                          "12: 22:00 | 23:00 | ", "15: 22:00 | 23:00 | ", "19: 22:00 | 23:00 | ",
                          "22: 22:00 | 23:00 | ", "26: 22:00 | 23:00 | ", "29: 22:00 | 23:00 | "};
    // Sydney keeps +11 through all of March, so its times stay at 22:00 on the 29th, while
    // Stockholm's move from 12:00 to 13:00. A list that used one offset for the whole month would
    // fail here in Stockholm.
    EXPECT_EQ(RowTexts(L"Team lunch"), lunch);

    // Each heading comes once, before the rows of its day; days ascend; rows by start.
    int lastDay = 0;
    // A default ptime is not a date, so is_special() is true for it. It marks that no row has been
    // seen under the current heading yet, and the first row of each day is not compared with the
    // day before.
    boost::posix_time::ptime lastStart;
    for (gui::ListItem* item : dialog->GetEventList()->GetItems()) {
        if (auto* heading = dynamic_cast<gui::SchedulePresenceDateSeparatorListItem*>(item)) {
            // The comparison is strict, so a second heading for the same day fails as well as one
            // out of order.
            EXPECT_GT(heading->GetDate().GetDay(), lastDay) << heading->GetHeading();
            lastDay = heading->GetDate().GetDay();
            lastStart = {};
            continue;
        }
        auto* row = dynamic_cast<gui::SchedulePresenceListItem*>(item);
        ASSERT_NE(row, nullptr);
        // Ties the row to the heading above it; a row filed under a neighbouring day fails here
        // even when the order of the rows is right.
        EXPECT_EQ(static_cast<int>(row->GetSegmentStart().date().day()), lastDay);
        if (!lastStart.is_special()) {
            EXPECT_LE(lastStart, row->GetSegmentStart());
        }
        lastStart = row->GetSegmentStart();
    }
    const auto* first = dynamic_cast<gui::SchedulePresenceDateSeparatorListItem*>(
        dialog->GetEventList()->GetItem(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetHeading(), "MONDAY 01 MARCH");
    ShotOf(dialog, "future-presence-month.png");

    // Forward three times within the fetch delay: one request, for June; then back again.
    lab.ClearJournal();
    Press(SchedulePresenceDialog::kNextId);
    Press(SchedulePresenceDialog::kNextId);
    Press(SchedulePresenceDialog::kNextId);
    ASSERT_TRUE(Loaded());
    const Entries gets = Sent("GET");
    ASSERT_EQ(gets.size(), 1u);
    // The query is percent-encoded, %3A being the colon. Both zones expect the same text, so the
    // bounds are the calendar month's own, written with Z, and not local midnight converted to
    // UTC.
    EXPECT_NE(gets[0].query.find("startDate=2027-06-01T00%3A00%3A00Z"), std::string::npos)
        << gets[0].query;
    EXPECT_EQ(dialog->GetCalendarState(), SchedulePresenceDialog::CALENDAR_EMPTY);
    EXPECT_EQ(dialog->FormatMonthTitle(), "June 2027");
    EXPECT_TRUE(Control<wxWindow>(SchedulePresenceDialog::kPreviousId)->IsEnabled());
    for (int i = 0; i < 3; ++i) Press(SchedulePresenceDialog::kPreviousId);
    ASSERT_TRUE(Loaded());
    // March is the month this dialog was opened in, so there is nothing earlier to go to and no
    // other month for Today to return to.
    EXPECT_FALSE(Control<wxWindow>(SchedulePresenceDialog::kPreviousId)->IsEnabled());
    EXPECT_FALSE(Control<wxWindow>(SchedulePresenceDialog::kTodayId)->IsEnabled());
    EXPECT_EQ(Rows(L"Skiing holiday").size(), holiday.size());
}

TEST_F(SchedulePresenceDialogTest, SyncedEventsAreReadOnlyAndTheSyncStateShows) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The state is set before the dialog opens, so that its first fetch already brings it.
    lab.Admin(
        "PUT", "/_admin/calendar-sync/alice",
        R"({"status": "calendar-sync-cached-events-only", "endDate": "2027-03-20T08:00:00Z"})");
    OpenMarch();
    // 08:00Z is shown on the computer's clock: 09:00 at +1 and 19:00 at +11.
    EXPECT_EQ(dialog->GetErrorBar()->GetText(),
              Stockholm() ? "External events unavailable after 2027-03-20 09:00:00"
                          : "External events unavailable after 2027-03-20 19:00:00");
    const auto board = Rows(L"Board meeting");
    ASSERT_EQ(board.size(), 1u);
    ClickRow(board[0]);
    // A synced event gives a notice in place of the form, yet it can still be removed, so the two
    // are checked separately.
    EXPECT_TRUE(dialog->IsNoticeShown());
    EXPECT_FALSE(dialog->IsFormShown());
    EXPECT_TRUE(Control<wxWindow>(SchedulePresenceDialog::kRemoveId)->IsEnabled());
    ShotOf(dialog, "future-presence-synced.png");

    lab.Admin("PUT", "/_admin/calendar-sync/alice", R"({"status": "calendar-sync-failed"})");
    // Going forward and back makes the dialog ask for March again, and with that answer it learns
    // the changed state.
    Press(SchedulePresenceDialog::kNextId);
    Press(SchedulePresenceDialog::kPreviousId);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "External events unavailable.");
    // A failed fetch keeps the list page with its message.
    lab.ArmFault(R"({"path": "/api/presence/", "method": "GET", "status": 500, "times": 1})");
    Press(SchedulePresenceDialog::kNextId);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Failed to fetch future presence list.");
    // The list page stays even though April could not be read, so the message is not shown beside
    // a page that claims the month is empty.
    EXPECT_EQ(dialog->GetCalendarState(), SchedulePresenceDialog::CALENDAR_LIST);
}

TEST_F(SchedulePresenceDialogTest, TheDialogFitsTheScreenWithItsButtonsInReach) {
    ASSERT_NO_FATAL_FAILURE(Start());
    OpenMarch();
    EXPECT_TRUE(guitest::Reachable(dialog));
    for (int id : {SchedulePresenceDialog::kAddId, SchedulePresenceDialog::kTodayId,
                   SchedulePresenceDialog::kPreviousId, SchedulePresenceDialog::kNextId})
        EXPECT_TRUE(guitest::Reachable(dialog->FindWindow(id))) << id;
    // Save and Cancel belong to the form, so they can be measured only once it is open.
    Press(SchedulePresenceDialog::kAddId);
    ASSERT_TRUE(dialog->IsFormShown());
    for (int id : {SchedulePresenceDialog::kSaveId, SchedulePresenceDialog::kCancelId})
        EXPECT_TRUE(guitest::Reachable(dialog->FindWindow(id))) << id;
    ShotOf(dialog, "future-presence-fitted.png");
}

TEST_F(SchedulePresenceDialogTest, AWeeklyEventIsCheckedSavedAndListed) {
    ASSERT_NO_FATAL_FAILURE(Start());
    OpenMarch();
    Press(SchedulePresenceDialog::kAddId);
    ASSERT_TRUE(dialog->IsFormShown());
    // A new event has neither a name nor anything chosen, and it cannot be saved until it has.
    // ChangeValue sends no text event, so it is the choice of the activity that makes the dialog
    // look at the name again.
    EXPECT_FALSE(Control<wxButton>(SchedulePresenceDialog::kSaveId)->IsEnabled());
    Control<wxTextCtrl>(SchedulePresenceDialog::kNameId)->ChangeValue("Site visit");
    ChooseKey(SchedulePresenceDialog::kActivityId, "Busy");
    EXPECT_TRUE(Control<wxButton>(SchedulePresenceDialog::kSaveId)->IsEnabled());
    ChooseKey(SchedulePresenceDialog::kRepeatId, "Per week");
    EXPECT_TRUE(Control<wxWindow>(SchedulePresenceDialog::kMondayId)->IsShownOnScreen());
    // Monday 22 March 08:00 to Tuesday 09:00: 25 hours.
    SetTimes(wxDateTime(22, wxDateTime::Mar, 2027, 8, 0),
             wxDateTime(23, wxDateTime::Mar, 2027, 9, 0));
    // Monday's occurrence runs until Tuesday 09:00, an hour past the start of Tuesday's own at
    // 08:00, so the two overlap and nothing may be sent.
    SetWeekdays({0, 1});
    lab.ClearJournal();
    Press(SchedulePresenceDialog::kSaveId);
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Duration and recurrence must not overlap");
    EXPECT_TRUE(Sent("POST").empty());
    ShotOf(dialog, "future-presence-invalid.png");

    // With Wednesday in place of Tuesday the occurrences start 48 hours apart, and 25 hours fit
    // between them.
    SetWeekdays({0, 2});
    ChooseKey(SchedulePresenceDialog::kEndChoiceId, "On date");
    Control<wxDatePickerCtrl>(SchedulePresenceDialog::kEndDateId)
        ->SetValue(wxDateTime(31, wxDateTime::Mar, 2027));
    ShotOf(dialog, "future-presence-weekly.png");
    Press(SchedulePresenceDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return !Sent("POST").empty(); }));
    const std::string body = Sent("POST").front().body;
    EXPECT_NE(body.find("<freq>WEEKLY</freq>"), std::string::npos) << body;
    EXPECT_NE(body.find("MO"), std::string::npos) << body;
    EXPECT_NE(body.find("WE"), std::string::npos) << body;
    // This searches the whole body, not just the weekdays, so no other text in the event may
    // contain a capital "TU".
    EXPECT_EQ(body.find("TU"), std::string::npos) << body;
    // The 31st ends at 23:59:59 local time: Stockholm at +2, Sydney at +11.
    EXPECT_NE(body.find(Stockholm() ? "2027-03-31T21:59:59" : "2027-03-31T12:59:59"),
              std::string::npos)
        << body;
    // The save is followed by a new fetch, so the test waits for the list to be back and to hold
    // the event, not just for the request.
    ASSERT_TRUE(Wait([&] {
        return dialog->GetCalendarState() == SchedulePresenceDialog::CALENDAR_LIST &&
               !Rows(L"Site visit").empty();
    }));
    EXPECT_FALSE(dialog->IsFormShown());
    // Mondays 22 and 29 and Wednesday 24 and 31, each over two days.
    EXPECT_EQ(Rows(L"Site visit").size(), Stockholm() ? 7u : 7u)
        << ::testing::PrintToString(RowTexts(L"Site visit"));
}

TEST_F(SchedulePresenceDialogTest, ChangesAreAskedForAndAnEventRemovedElsewhereSavesAnew) {
    ASSERT_NO_FATAL_FAILURE(Start());
    OpenMarch();
    auto holiday = Rows(L"Skiing holiday");
    ASSERT_FALSE(holiday.empty());
    // The first of the event's rows is clicked, yet the form shows the whole event from its start
    // to its end, not the segment of that day.
    ClickRow(holiday.front());
    ASSERT_TRUE(dialog->IsFormShown());
    EXPECT_EQ(Control<wxTextCtrl>(SchedulePresenceDialog::kNameId)->GetValue(), "Skiing holiday");
    // The event's own zone: Stockholm's wall clock, whichever zone the computer is in.
    ASSERT_TRUE(Wait([&] {
        // On a computer in Sydney the same start reads 18:00:00 without the event's zone, so the
        // test waits for the zone's own time to show.
        return Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kFromTimeId)->GetValue() ==
               "08:00:00";
    })) << Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kFromTimeId)->GetValue();
    EXPECT_EQ(Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kToTimeId)->GetValue(),
              "17:00:00");

    // Leaving a changed event asks, with the stored name; No closes the form.
    Control<wxTextCtrl>(SchedulePresenceDialog::kNameId)->ChangeValue("Ski week");
    ClickRow(Rows(L"Team lunch").front());
    ASSERT_NE(Question(), nullptr);
    // The name in the question comes from the stored event, not from the field, which already
    // reads "Ski week".
    EXPECT_NE(guitest::StaticTexts(Question()).find("\"Skiing holiday\""), std::string::npos);
    Answer(wxID_NO);
    // The click was on another event, but after No the form is closed and does not go on to that
    // one, so a further click is needed to open an event.
    EXPECT_FALSE(dialog->IsFormShown());

    // "Yes" to the question validates first: an event with nothing chosen stays in the form.
    ClickRow(Rows(L"Skiing holiday").front());
    ASSERT_TRUE(Wait([&] { return dialog->IsFormShown(); }));
    Settle();
    // The first entry of both choices stands for no selection. With no role on this event either,
    // nothing is left chosen and validation has to refuse it.
    Choose(SchedulePresenceDialog::kActivityId, 0);
    Choose(SchedulePresenceDialog::kNoteChoiceId, 0);
    lab.ClearJournal();
    Press(SchedulePresenceDialog::kCancelId);
    Answer(wxID_YES);
    // Changes to a stored event go out as PUT and new events as POST, so an empty list of PUTs
    // shows that validation came before the request.
    EXPECT_TRUE(Sent("PUT").empty());
    EXPECT_TRUE(dialog->IsFormShown());
    EXPECT_EQ(dialog->GetErrorBar()->GetText(), "Please select 'Activity', 'Role', or 'Note'.");

    // A save the server answers 404 offers to save anew, without the id.
    ChooseKey(SchedulePresenceDialog::kActivityId, "Lunch");
    // The fault applies once, so the second attempt, which is a POST anyway, reaches the lab as
    // usual.
    lab.ArmFault(R"({"path": "/api/presence/", "method": "PUT", "status": 404, "times": 1})");
    Press(SchedulePresenceDialog::kSaveId);
    ASSERT_NE(Question(), nullptr);
    EXPECT_NE(guitest::StaticTexts(Question()).find("has been removed elsewhere"),
              std::string::npos);
    Answer(wxID_YES);
    ASSERT_TRUE(Wait([&] { return !Sent("POST").empty(); }));
    EXPECT_EQ(Sent("POST").front().path.find("/p1"), std::string::npos);
    // The copy keeps the zone of the original event, even when the computer is in Sydney.
    EXPECT_NE(Sent("POST").front().body.find("<tzid>Europe/Stockholm</tzid>"), std::string::npos);
    // Saved in Stockholm's zone: the server keeps the wall-clock times typed.
    EXPECT_NE(Sent("POST").front().body.find("<dt-start>2027-03-08T07:00:00Z"), std::string::npos)
        << Sent("POST").front().body;
}

TEST_F(SchedulePresenceDialogTest, AnEventInAnotherZoneRoundTripsThroughTheLab) {
    ASSERT_NO_FATAL_FAILURE(Start());
    OpenMarch();
    Press(SchedulePresenceDialog::kAddId);
    Control<wxTextCtrl>(SchedulePresenceDialog::kNameId)->ChangeValue("New York office");
    ChooseKey(SchedulePresenceDialog::kActivityId, "Busy");
    auto* zones = Control<wxChoice>(SchedulePresenceDialog::kTimeZoneId);
    ASSERT_TRUE(zones->IsShown());
    int newYork = wxNOT_FOUND;
    // The entries are matched by the key stored with them, so the test does not depend on how the
    // zones are worded or sorted.
    for (unsigned i = 0; i < zones->GetCount(); ++i) {
        auto* key = dynamic_cast<ChoiceData*>(zones->GetClientObject(i));
        if (key != nullptr && key->GetValue() == L"America/New_York") newYork = static_cast<int>(i);
    }
    ASSERT_NE(newYork, wxNOT_FOUND);
    Choose(SchedulePresenceDialog::kTimeZoneId, newYork);
    SetTimes(wxDateTime(17, wxDateTime::Mar, 2027, 9, 0),
             wxDateTime(17, wxDateTime::Mar, 2027, 17, 30));
    lab.ClearJournal();
    Press(SchedulePresenceDialog::kSaveId);
    ASSERT_TRUE(Wait([&] { return !Sent("POST").empty(); }));
    // 09:00 in New York on 17 March is 13:00Z (summer time since the 14th).
    EXPECT_NE(Sent("POST").front().body.find("<dt-start>2027-03-17T13:00:00Z"), std::string::npos)
        << Sent("POST").front().body;
    // 17:30 at four hours behind UTC is 21:30Z; the end is converted with the same zone as the
    // start.
    EXPECT_NE(Sent("POST").front().body.find("<dt-end>2027-03-17T21:30:00Z"), std::string::npos);
    ASSERT_TRUE(Wait([&] { return !Rows(L"New York office").empty(); }));
    // In Stockholm this row lies on the 17th from 14:00, in Sydney on the 18th from 00:00. Looking
    // it up by name keeps the test free of that difference.
    ClickRow(Rows(L"New York office").front());
    ASSERT_TRUE(Wait([&] {
        return Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kFromTimeId)->GetValue() ==
               "09:00:00";
    })) << Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kFromTimeId)->GetValue();
    EXPECT_EQ(Control<wxTimePickerCtrlEx>(SchedulePresenceDialog::kToTimeId)->GetValue(),
              "17:30:00");
    // The zone comes back from the saved event, and without it the form would show the right
    // moment on the wrong clock.
    EXPECT_EQ(zones->GetSelection(), newYork);
    ShotOf(dialog, "future-presence-editor.png");
}

TEST_F(SchedulePresenceDialogTest, AColleaguesScheduleFollowsTheirRightsInOneReusedWindow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    lab.ClearJournal();
    // With all four rights off the schedule can still be read, but adding is disabled and an
    // opened event cannot be changed.
    dialogs.ShowContactSchedule(Colleague("bob", L"Bob Lab"), {false, false, false, false});
    dialog = dialogs.GetContactDialog();
    ASSERT_NE(dialog, nullptr);
    guitest::WaitShown(dialog);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetTitle(), "Future presences for Bob Lab");
    EXPECT_EQ(dialog->GetUserAddress(), L"bob@" + orlisk::Utf8ToWideString(lab.Domain()));
    ASSERT_FALSE(Sent("GET").empty());
    // %40 is the encoded @ sign. The last request is taken, as it belongs to the month now shown.
    EXPECT_NE(Sent("GET").back().path.find("/bob%40"), std::string::npos)
        << Sent("GET").back().path;
    EXPECT_FALSE(Control<wxWindow>(SchedulePresenceDialog::kAddId)->IsEnabled());
    // Bob's seeded March opens read-only.
    const int months = (2027 - dialog->GetShownYear()) * 12 + 3 - dialog->GetShownMonth();
    for (int i = 0; i < months; ++i) Press(SchedulePresenceDialog::kNextId);
    ASSERT_TRUE(Wait([&] { return !Rows(L"Skiing holiday").empty(); }));
    ClickRow(Rows(L"Skiing holiday").front());
    ASSERT_TRUE(dialog->IsFormShown());
    for (int id : {SchedulePresenceDialog::kNameId, SchedulePresenceDialog::kActivityId,
                   SchedulePresenceDialog::kRoleId, SchedulePresenceDialog::kNoteChoiceId,
                   SchedulePresenceDialog::kRepeatId, SchedulePresenceDialog::kFromDateId,
                   SchedulePresenceDialog::kSaveId, SchedulePresenceDialog::kRemoveId})
        EXPECT_FALSE(Control<wxWindow>(id)->IsEnabled()) << id;
    ShotOf(dialog, "future-presence-colleague.png");

    // A second colleague with write rights reuses the window.
    dialogs.ShowContactSchedule(Colleague("carol", L"Carol Lab"), {true, true, false, true});
    // The same pointer shows that the window is reused, so the title, the rights and the list all
    // have to be replaced in place.
    EXPECT_EQ(dialogs.GetContactDialog(), dialog);
    EXPECT_EQ(dialog->GetTitle(), "Future presences for Carol Lab");
    ASSERT_TRUE(Loaded());
    EXPECT_TRUE(Control<wxWindow>(SchedulePresenceDialog::kAddId)->IsEnabled());
    EXPECT_TRUE(Control<wxWindow>(SchedulePresenceDialog::kActivityId)->IsEnabled());
    // Only the third of the four rights is off for Carol, and Role is the control that has to stay
    // disabled while Activity opens up.
    EXPECT_FALSE(Control<wxWindow>(SchedulePresenceDialog::kRoleId)->IsEnabled());

    // Own and colleague dialogs live side by side; a new user name closes both.
    dialogs.ShowOwnSchedule();
    ASSERT_NE(dialogs.GetOwnDialog(), nullptr);
    dialogs.ShowOwnSchedule();
    // Counts the windows wxWidgets knows of, so a duplicate that the manager has lost track of
    // would show. Windows already waiting for deletion remain in that list and are left out.
    EXPECT_EQ(std::count_if(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                            [](wxWindow* w) {
                                return dynamic_cast<SchedulePresenceDialog*>(w) != nullptr &&
                                       !w->IsBeingDeleted();
                            }),
              2);
    {
        // The braces end the change set before Settle, and the dialogs have to be gone once that
        // returns.
        mdl::SettingsChangeSet changes(*services.settings, 0);
        changes.SetString(L"/server/user-name", L"someone-else");
    }
    Settle();
    EXPECT_EQ(dialogs.GetOwnDialog(), nullptr);
    EXPECT_EQ(dialogs.GetContactDialog(), nullptr);
    // The window was closed with its manager's entry, so the pointer must not be used any more.
    dialog = nullptr;
}

// A click on the colleague's photo opens their details; showing another colleague closes them.
TEST_F(SchedulePresenceDialogTest, TheColleaguesPhotoOpensTheirDetails) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto record = std::make_shared<mdl::ContactInfo>();
    record->givenName = L"Bob";
    record->familyName = L"Lab";
    auto bob = std::make_shared<KnownColleague>(
        mdl::RemoteId(sip::Uri("sip:bob@" + lab.Domain()), L"Bob Lab"), record);
    dialogs.ShowContactSchedule(bob, {true, true, true, true});
    dialog = dialogs.GetContactDialog();
    ASSERT_NE(dialog, nullptr);
    guitest::WaitShown(dialog);
    ASSERT_TRUE(Loaded());
    // The photo heads the form.
    Press(SchedulePresenceDialog::kAddId);
    ASSERT_TRUE(dialog->IsFormShown());
    ASSERT_NE(dialog->GetAvatar(), nullptr);
    EXPECT_EQ(dialog->GetUserInfoPopup(), nullptr);
    Click(dialog->GetAvatar());
    ASSERT_TRUE(Wait([&] { return dialog->GetUserInfoPopup() != nullptr; }, 200));
    guitest::WaitShown(dialog->GetUserInfoPopup());
    // "staticText" is the default name wxWidgets gives such a label, and the search stops at the
    // first match. The person's name therefore has to stay the first unnamed text in the pop-up.
    wxWindow* title = wxWindow::FindWindowByName("staticText", dialog->GetUserInfoPopup());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetLabel(), "Bob Lab");
    guitest::AwaitPainted();
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "future-presence-user-info.png"));

    // The weak reference is taken before the switch, because the dialog drops its own pointer at
    // once while the window itself may be deleted only later. Both are checked.
    const wxWeakRef<gui::UserInfoPopup> popup(dialog->GetUserInfoPopup());
    dialogs.ShowContactSchedule(Colleague("carol", L"Carol Lab"), {true, true, true, true});
    EXPECT_EQ(dialog->GetUserInfoPopup(), nullptr);
    ASSERT_TRUE(Wait([&] { return !popup; }, 200)) << "the pop-up outlived its colleague";
}

// On the dialog's own clock: activated again, it jumps to a month that has begun meanwhile
// without fetching, and fetches the shown month once five minutes have passed since the last
// fetch.
TEST_F(SchedulePresenceDialogTest, ActivationFollowsANewMonthAndRefreshesAfterFiveMinutes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const wxDateTime opening(31, wxDateTime::Mar, 2027, 23, 58);
    // GetTicks turns the local opening time into an absolute one, so the test's clock and the
    // dialog's opening moment agree in either zone.
    auto now = std::chrono::system_clock::from_time_t(opening.GetTicks());
    dialog = opened =
        new SchedulePresenceDialog(dialogServices, nullptr, "Future presences", opening);
    // The clock captures now by reference, so assigning to it below moves the dialog's time
    // without any waiting.
    dialog->SetClock([&] { return now; });
    guitest::WaitShown(dialog);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->FormatMonthTitle(), "March 2027");
    // The current month is asked from now on.
    ASSERT_FALSE(Sent("GET").empty());
    EXPECT_NE(Sent("GET").back().query.find("endDate=2027-03-31T23%3A59%3A59Z"), std::string::npos)
        << Sent("GET").back().query;
    const auto activate = [&] {
        wxActivateEvent event(wxEVT_ACTIVATE, true, dialog->GetId());
        event.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(event);
        Settle();
    };

    struct Step {
        std::chrono::seconds sinceFetch;
        const char* title;
        bool fetches;
    };
    // 23:58 plus 4:59 is April already; five minutes after the fetch the month is asked again.
    const Step steps[] = {{std::chrono::seconds(299), "April 2027", false},
                          {std::chrono::seconds(300), "April 2027", true}};
    // Both steps count from this moment, not from each other. They run in order on one dialog: the
    // first moves it to April without a fetch, so it must not restart the five minutes, and one
    // second later the second step has to fetch.
    const auto fetched = now;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sinceFetch.count());
        lab.ClearJournal();
        now = fetched + step.sinceFetch;
        activate();
        EXPECT_EQ(dialog->FormatMonthTitle(), step.title);
        // April has become the current month, so the month just left can no longer be reached.
        EXPECT_FALSE(Control<wxWindow>(SchedulePresenceDialog::kPreviousId)->IsEnabled());
        if (!step.fetches) {
            EXPECT_TRUE(Sent("GET").empty());
            continue;
        }
        ASSERT_TRUE(Wait([&] { return !Sent("GET").empty(); }));
        EXPECT_NE(Sent("GET").front().query.find("endDate=2027-04-30T23%3A59%3A59Z"),
                  std::string::npos)
            << Sent("GET").front().query;
        EXPECT_TRUE(Loaded());
    }
}

TEST_F(SchedulePresenceDialogTest, TheOwnPresenceCardOpensTheDialog) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto shown = ChooseActivity(0, 6);
    ASSERT_TRUE(Wait([&] { return dialogs.GetOwnDialog() != nullptr; }))
        << ::testing::PrintToString([&] {
               // The labels are gathered only when the assertion fails, to show which entries were
               // offered in place of the expected one.
               std::vector<std::string> labels;
               for (const auto& item : shown) labels.push_back(item.label.ToStdString());
               return labels;
           }());
    dialog = dialogs.GetOwnDialog();
    guitest::WaitShown(dialog);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog->GetTitle(), "Future presences");
    const wxDateTime now = wxDateTime::Now();
    // wxDateTime counts months from 0 and the dialog from 1. This dialog was opened by the card,
    // so it uses the real date.
    EXPECT_EQ(dialog->GetShownMonth(), now.GetMonth() + 1);
    EXPECT_FALSE(Control<wxWindow>(SchedulePresenceDialog::kPreviousId)->IsEnabled());
}

}  // namespace
