// The calendar pop-up under Xvfb over alice's account signed in to the lab: it reads bob's
// calendar events of the next hours from the lab's presence schedule, where the test puts them
// as the server's calendar synchronisation would, and shows them on a clock five and a half
// hours ahead of UTC. Writes calendar-popup.png and calendar-popup-failed.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/sizer.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "contacts/calendarpopup.h"
#include "engine/account/useraccount.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/remoteid.h"
#include "engine/http/httpmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/scopedenv.h"

namespace {

using namespace std::chrono_literals;
using gui::CalendarPopup;
using guitest::Pump;
using guitest::PumpUntil;
namespace pt = boost::posix_time;

// The test's local clock: India has one offset all year.
const pt::time_duration kOffset = pt::hours(5) + pt::minutes(30);

// The library writes a time without any zone, such as 2027-03-15T09:00:00; the Z marks it as UTC.
// Without it the reader would have to guess the zone.
std::string Iso(const pt::ptime& utc) { return pt::to_iso_extended_string(utc) + "Z"; }

// What the first column shows for a start at `utc`, worked out on the fixed offset.
std::string StartCell(const pt::ptime& utc, const pt::ptime& nowUtc) {
    const pt::ptime local = utc + kOffset;
    // Both dates are taken after the shift, so the local midnight decides and not the UTC one.
    // With now at 17:00 UTC (22:30 local), a start at 19:00 UTC is 00:30 local on the next date
    // and gives "Tomorrow", although the UTC date is the same.
    if (local.date() == (nowUtc + kOffset).date() + boost::gregorian::days(1)) return "Tomorrow";
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(local.time_of_day().hours()),
                  static_cast<int>(local.time_of_day().minutes()));
    return text;
}

// Runs the pop-up against a lab server and a signed-in phone for alice. Tests put events or faults
// into the lab, open a pop-up, pump the event loop until the fetch is over and then read the
// grid's cells. The pop-up's close callback counts in `closed` and clears `popup`, so both tell
// the tests and TearDown whether a window is still there.
class CalendarPopupTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        // The zone is set, and tzset makes the C library take it up, before the base class sets up
        // its window, so nothing made from there on works with the machine's own zone. StartCell
        // relies on this zone being kOffset ahead of UTC.
        env.Set("TZ", "Asia/Kolkata");
        tzset();
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        // The settings belong to alice's account, so they can be fetched only after the sign-in
        // has succeeded. TearDown takes them out of the shared services again, because those
        // outlive this fixture's account.
        guitest::GuiEnvironment::Get().Services().remoteSettings =
            alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
        anchor = new wxButton(panel, wxID_ANY, "bob");
        sizer->Add(anchor, 0, wxALL, 20);
        ShowFrame();
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may leave its pop-up open. It goes first,
        // while the frame, the account and the fixture members its callback writes to still exist.
        if (popup != nullptr) popup->Destroy();
        guitest::GuiEnvironment::Get().Services().remoteSettings = nullptr;
        FrameTest::TearDown();
        env.Unset("TZ");
        tzset();
    }

    void AddEvent(const std::string& json) { lab.Admin("POST", "/_admin/calendar/bob", json); }
    // A pop-up closes once another of the program's windows becomes active, so the frame holds
    // the keyboard before one opens: the focus coming back to it late on a loaded machine (from
    // the frame just shown or the pop-up just closed) would close the new one at once.
    bool FrameActive() { return guitest::AwaitKeyboard(frame) && guitest::AwaitInputRead(frame); }
    // Opens the pop-up that reads bob's events from the presence schedule. It returns null, with
    // `popup` left as it was, when the frame can't get the keyboard; callers that ignore the
    // result find out by checking `popup` after the fetch.
    CalendarPopup* Open() {
        if (!FrameActive()) return nullptr;
        sip::Uri uri;
        uri.scheme() = "sip";
        uri.user() = "bob";
        uri.host() = lab.Domain();
        auto bob = std::make_shared<mdl::Contact>(alice.Account().GetContactServices(),
                                                  mdl::RemoteId(sip::NameAddr(uri), false));
        // The callback must clear the pointer: the window deletes itself on closing, and Fetched,
        // Lines and TearDown would otherwise use a dead one.
        popup =
            new CalendarPopup(anchor, wxID_ANY, *alice.Account().GetPresenceManager(), bob, [this] {
                ++closed;
                popup = nullptr;
            });
        guitest::WaitShown(popup);
        return popup;
    }
    // A pop-up that is gone counts as fetched, so a wait ends at once instead of running into its
    // timeout. For that reason the tests check `popup` for null after the wait and before using
    // it.
    bool Fetched() const { return popup == nullptr || !popup->IsFetching(); }
    // The texts of each line's cells, the image cell left out.
    std::vector<std::vector<std::string>> Lines() const {
        std::vector<std::vector<std::string>> lines;
        const auto& cells = popup->GetGrid()->GetChildren();
        // The grid is a flat list with six cells to a line: start, dash, end, subject, image,
        // status. Index 4 is the image, hence the jump from 3 to 5. With 18 children, i takes 0, 6
        // and 12; an incomplete last line would be passed over. A change in the number of columns
        // must be made here too.
        for (std::size_t i = 0; i + 6 <= cells.size(); i += 6) {
            std::vector<std::string> line;
            for (std::size_t cell : {0, 1, 2, 3, 5})
                line.push_back(cells[i + cell]->GetWindow()->GetLabel().ToStdString());
            lines.push_back(line);
        }
        return lines;
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    // The order of these members matters: alice is built from the loop, the lab and the registrar,
    // so they are declared before her, and as members are destroyed in reverse she goes before
    // them.
    testsupport::ScopedEnv env;
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, e2e::HeadlessPhone::Options{}};
    wxButton* anchor = nullptr;
    CalendarPopup* popup = nullptr;
    int closed = 0;
};

TEST_F(CalendarPopupTest, ShowsTheNextHoursOnTheLocalClockAndClosesOnAClick) {
    const pt::ptime now = pt::second_clock::universal_time();
    // Cutting the seconds puts the events on whole minutes, which is all that the cells show.
    const pt::ptime minute = now - pt::seconds(now.time_of_day().seconds());
    const pt::ptime review = minute + pt::hours(1);
    const pt::ptime doctor = minute + pt::hours(2);
    const pt::ptime flight = minute + pt::hours(22);
    // The three events give their state in different ways: the first by an activity, the others by
    // a busy type, and the second is also private. The fourth starts 30 hours ahead and must be
    // missing from the lines expected below.
    AddEvent(R"({"name": "Budget review", "start": ")" + Iso(review) + R"(", "end": ")" +
             Iso(review + pt::minutes(30)) + R"(", "activity": "busy"})");
    AddEvent(R"({"name": "Doctor", "start": ")" + Iso(doctor) + R"(", "end": ")" +
             Iso(doctor + pt::hours(1)) + R"(", "busyType": "OOF", "private": true})");
    AddEvent(R"({"name": "Flight", "start": ")" + Iso(flight) + R"(", "end": ")" +
             Iso(flight + pt::hours(2)) + R"(", "busyType": "Tentative"})");
    AddEvent(R"({"name": "Next week", "start": ")" + Iso(minute + pt::hours(30)) +
             R"(", "end": ")" + Iso(minute + pt::hours(31)) + R"("})");

    Open();
    ASSERT_TRUE(PumpUntil([&] { return Fetched(); }, 20s));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->GetStatusText().StartsWith("Calendar of "));

    // An end shows only when it falls on the local today.
    const auto ending = [&](const pt::ptime& end) {
        // Gives the dash and end cells, both blank for an end on another local date. If the review
        // runs from 23:45 to 00:15 local time, its start shows as 23:45 and its end stays empty.
        return StartCell(end, now) == "Tomorrow" || (end + kOffset).date() != (now + kOffset).date()
                   ? std::vector<std::string>{"", ""}
                   : std::vector<std::string>{"-", StartCell(end, now)};
    };
    const auto line = [&](const pt::ptime& start, const pt::ptime& end, const std::string& subject,
                          const std::string& status) {
        const auto endCells = ending(end);
        return std::vector<std::string>{StartCell(start, now), endCells[0], endCells[1], subject,
                                        status};
    };
    // In the order the server gives them.
    auto lines = Lines();
    // Both sides are sorted by their texts, so the comparison checks which lines there are and not
    // their order on screen.
    std::sort(lines.begin(), lines.end());
    auto expected = std::vector<std::vector<std::string>>{
        line(review, review + pt::minutes(30), "Budget review", "[Busy]"),
        line(doctor, doctor + pt::hours(1), "Private Appointment", "[Out of Office]"),
        line(flight, flight + pt::hours(2), "Flight", "[Tentative]")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // The records keep the real subject, "Doctor", where the grid says "Private Appointment". Only
    // the event sent with an activity has an image.
    std::map<std::wstring, std::wstring> images;
    for (const auto& record : popup->GetRecords()) images[record.subject] = record.imageName;
    EXPECT_EQ(images,
              (std::map<std::wstring, std::wstring>{
                  {L"Budget review", L"red_stat_mini.png"}, {L"Doctor", L""}, {L"Flight", L""}}));
    Shot("calendar-popup.png");

    ClickOn(popup, wxPoint(5, 5));
    ASSERT_TRUE(PumpUntil([&] { return closed == 1; }, 10s));
}

// Without the server's calendars the pop-up asks the Exchange server for the day from the last
// ten-minute mark: the web service, then, once the program knows there is none, the WebDAV
// search, whose 401 leaves only the free/busy times.
// An appointment's subject shows as its owner wrote it: its direction controls turn nothing of
// its line round.
TEST_F(CalendarPopupTest, ASubjectCannotTurnItsLineRound) {
    const pt::ptime now = pt::second_clock::universal_time();
    const pt::ptime start = now - pt::seconds(now.time_of_day().seconds()) + pt::hours(1);
    const auto naive = [](const pt::ptime& utc) { return pt::to_iso_extended_string(utc); };
    lab.Admin("PUT", "/_admin/freebusy",
              R"({"email": "bob@)" + lab.Domain() + R"(", "events": [)" +
                  R"({"subject": "\u202Eexe.live \u2067review", "status": "BUSY", "start": ")" +
                  naive(start) + R"(", "end": ")" + naive(start + pt::minutes(30)) + R"("}]})");
    ASSERT_TRUE(FrameActive());
    popup = new CalendarPopup(anchor, wxID_ANY, alice.Account(), lab.BaseUrlW(),
                              L"alice@" + orlisk::Utf8ToWideString(lab.Domain()), L"alice-secret",
                              L"Bob", L"bob@" + orlisk::Utf8ToWideString(lab.Domain()), L"Calendar",
                              [this] {
                                  ++closed;
                                  popup = nullptr;
                              });
    guitest::WaitShown(popup);
    ASSERT_TRUE(PumpUntil([&] { return Fetched(); }, 30s) && popup != nullptr);
    const auto& cells = popup->GetGrid()->GetChildren();
    ASSERT_GE(cells.size(), 6u);
    // Cell 3 is the subject of the first line. Each direction control is expected to give way to
    // one zero-width space, U+200B, and the rest of the text keeps its order.
    EXPECT_EQ(cells[3]->GetWindow()->GetLabel().ToStdWstring(), L"\u200Bexe.live \u200Breview");
    Shot("calendar-popup-bidi-subject.png");
}

// Puts one set of events into the lab and opens the pop-up three times, each time forcing the next
// way of reading them. The first two must give identical lines; the last knows only times and
// states, so its lines are worked out separately. The order of the steps matters, as the web
// service stays disabled once it has been switched off.
TEST_F(CalendarPopupTest, TheExchangeCalendarShowsTheSameDayWhicheverWayItIsRead) {
    const pt::ptime now = pt::second_clock::universal_time();
    const pt::ptime minute = now - pt::seconds(now.time_of_day().seconds());
    const pt::ptime review = minute + pt::hours(1);
    const pt::ptime doctor = minute + pt::hours(2);
    const pt::ptime flight = minute + pt::hours(22);
    const auto naive = [](const pt::ptime& utc) { return pt::to_iso_extended_string(utc); };
    lab.Admin("PUT", "/_admin/freebusy",
              R"({"email": "bob@)" + lab.Domain() + R"(", "events": [)" +
                  R"({"subject": "Budget review", "status": "BUSY", "start": ")" + naive(review) +
                  R"(", "end": ")" + naive(review + pt::minutes(30)) + R"("},)" +
                  R"({"subject": "Doctor", "status": "OOF", "private": true, "start": ")" +
                  naive(doctor) + R"(", "end": ")" + naive(doctor + pt::hours(1)) + R"("},)" +
                  R"({"subject": "Flight", "status": "TENTATIVE", "start": ")" + naive(flight) +
                  R"(", "end": ")" + naive(flight + pt::hours(2)) + R"("},)" +
                  R"({"subject": "Next week", "status": "BUSY", "start": ")" +
                  naive(minute + pt::hours(30)) + R"(", "end": ")" + naive(minute + pt::hours(31)) +
                  R"("}]})");
    // Returns false if the frame never got the keyboard, the fetch took over 30 seconds or the
    // pop-up closed meanwhile, so one ASSERT_TRUE covers all three before `popup` is used.
    const auto open = [&] {
        if (!FrameActive()) return false;
        popup = new CalendarPopup(
            anchor, wxID_ANY, alice.Account(), lab.BaseUrlW(),
            L"alice@" + orlisk::Utf8ToWideString(lab.Domain()), L"alice-secret", L"Bob",
            L"bob@" + orlisk::Utf8ToWideString(lab.Domain()), L"Calendar", [this] {
                ++closed;
                popup = nullptr;
            });
        guitest::WaitShown(popup);
        return PumpUntil([&] { return Fetched(); }, 30s) && popup != nullptr;
    };
    const auto line = [&](const pt::ptime& start, const pt::ptime& end, const std::string& subject,
                          const std::string& status) {
        const bool endsToday =
            StartCell(end, now) != "Tomorrow" && (end + kOffset).date() == (now + kOffset).date();
        return std::vector<std::string>{StartCell(start, now), endsToday ? "-" : "",
                                        endsToday ? StartCell(end, now) : "", subject, status};
    };
    const std::vector<std::vector<std::string>> appointments = {
        line(review, review + pt::minutes(30), "Budget review", "[Busy]"),
        line(doctor, doctor + pt::hours(1), "Private Appointment", "[Out of Office]"),
        line(flight, flight + pt::hours(2), "Flight", "[Tentative]")};

    ASSERT_TRUE(open());
    EXPECT_EQ(popup->GetStatusText(), "Calendar of Bob:");
    EXPECT_EQ(Lines(), appointments) << "the web service";
    // Equal lines alone would not show which way was taken; the requests in the lab's journal do.
    // The check on /exchange/ below serves the same end for the second way.
    EXPECT_FALSE(lab.JournalEntriesUnder("/EWS/").empty());
    Shot("calendar-popup-exchange.png");
    popup->Destroy();

    alice.Account().GetHttpManager()->DisableWebService();
    ASSERT_TRUE(open());
    EXPECT_EQ(Lines(), appointments) << "the WebDAV search";
    EXPECT_FALSE(lab.JournalEntriesUnder("/exchange/").empty());
    popup->Destroy();

    // The fault hits one request only, so the search is refused while later requests under the
    // same path are answered normally.
    lab.ArmFault(R"({"path": "/exchange/", "times": 1, "status": 401})");
    ASSERT_TRUE(open());
    const auto slots = [&](const pt::ptime& start, const pt::ptime& end) {
        // The free/busy times are whole ten-minute slots from the window's start.
        const pt::ptime windowStart = now - pt::minutes(now.time_of_day().minutes() % 10);
        const auto slot = [&](const pt::ptime& t, bool up) {
            const long seconds = (t - windowStart).total_seconds();
            // Starts are rounded down and ends up to a slot of 600 seconds. With the window from
            // 10:00:23, a review from 11:07 to 11:37 lies 3997 and 5797 seconds in: slot 6 gives
            // 11:00:23, and 9 rounded up to 10 gives 11:40:23.
            return windowStart + pt::seconds((seconds / 600 + (up && seconds % 600 ? 1 : 0)) * 600);
        };
        return std::make_pair(slot(start, false), slot(end, true));
    };
    const auto [reviewFrom, reviewTo] = slots(review, review + pt::minutes(30));
    const auto [doctorFrom, doctorTo] = slots(doctor, doctor + pt::hours(1));
    const auto [flightFrom, flightTo] = slots(flight, flight + pt::hours(2));
    // Subjects are empty here, even for the private event, as free/busy times carry none. The
    // flight's end is cut to the window's 24 hours: at 10:07:23 it would round up to 10:10:23 the
    // next day, but the window ends at 10:00:23.
    EXPECT_EQ(Lines(),
              (std::vector<std::vector<std::string>>{
                  line(reviewFrom, reviewTo, "", "[Busy]"),
                  line(doctorFrom, doctorTo, "", "[Out of Office]"),
                  line(flightFrom,
                       std::min(flightTo, now - pt::minutes(now.time_of_day().minutes() % 10) +
                                              pt::hours(24)),
                       "", "[Tentative]")}))
        << "the free/busy times";
    popup->Destroy();
    EXPECT_EQ(closed, 3);
}

TEST_F(CalendarPopupTest, AFailedFetchSaysWhyAndStays) {
    struct Case {
        const char* fault;
        std::string text;
    };
    // 401 and 500 are reported in words, 404 by its number, and a dropped connection, which has no
    // response, by the transfer's own code.
    const Case cases[] = {
        {R"("status": 401)", "Can't fetch calendar. Unauthorized."},
        {R"("status": 500)", "Can't fetch calendar. Internal Server Error."},
        {R"("status": 404)", "Can't fetch calendar. Response code: 404."},
        {R"("drop": true)", "Can't fetch calendar. CURLcode: 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fault is armed without a count, so the previous round's fault is removed first;
        // otherwise it could still answer this round's request.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(R"({"path": "/api/presence/", "method": "GET", )" + std::string(c.fault) +
                     "}");
        Open();
        ASSERT_TRUE(PumpUntil([&] { return Fetched(); }, 30s));
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->GetStatusText(), c.text);
        EXPECT_EQ(popup->GetGrid(), nullptr);
        // Of the four texts only the one for status 500 matches, so the picture is taken once.
        if (c.text.find("500") != std::string::npos || c.text.find("Internal") != std::string::npos)
            Shot("calendar-popup-failed.png");
        // The next line checks the pointer without pumping events, so the close callback has to
        // run within Destroy itself.
        popup->Destroy();
        EXPECT_EQ(popup, nullptr);
    }
    EXPECT_EQ(closed, 4);
}

TEST_F(CalendarPopupTest, AnEmptyCalendarClosesByItselfAndAnotherWindowClosesItAtOnce) {
    Open();
    ASSERT_TRUE(PumpUntil([&] { return Fetched(); }, 20s));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->GetRecords().empty());
    EXPECT_NE(popup->GetGrid(), nullptr);
    // No event was added, so the fetch succeeds with an empty grid and the pop-up's own timer
    // closes it. The extra 20 seconds are slack for a slow machine.
    ASSERT_TRUE(PumpUntil([&] { return closed == 1; },
                          std::chrono::milliseconds(CalendarPopup::kCloseAfterMs + 20000)));

    // After a failure only the user closes it: here by going back to the main window.
    lab.ArmFault(R"({"path": "/api/presence/", "method": "GET", "status": 500})");
    Open();
    ASSERT_TRUE(PumpUntil([&] { return Fetched(); }, 20s));
    ASSERT_NE(popup, nullptr);
    // The pop-up closes when it loses the activity to another window, so it should have it before
    // the click. The result isn't checked; the wait for the second close decides.
    PumpUntil([&] { return popup->IsActive(); }, 5s);
    ClickOn(anchor);
    ASSERT_TRUE(PumpUntil([&] { return closed == 2; }, 20s));
}

}  // namespace
