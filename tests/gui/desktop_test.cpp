/*
 * Tests the small desktop helpers against a real display: window placement and saved geometry,
 * date texts, the clipboard and the clock format. Window tests create real frames and pump events
 * until the window manager has acted, because a move or a maximise takes effect later than the
 * call. Date tests rely on a time zone that is set once for the whole program before the first
 * test. Expected coordinates assume one screen of 1280 by 800, which the first test confirms.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/datetime.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/core/settingschangeset.h"
#include "engine/settings/settingsmanager.h"
#include "gui/desktop/clipboardtext.h"
#include "gui/desktop/clockpreference.h"
#include "gui/desktop/datetimeconversion.h"
#include "gui/desktop/displayhelpimpl.h"
#include "gui/desktop/isodatetime.h"
#include "gui/desktop/relativedate.h"
#include "gui/desktop/windowgeometry.h"
#include "gui/desktop/windowplacement.h"
#include "kit/guienvironment.h"
#include "support/scopedenv.h"
#include "support/settingsstorefolder.h"
#include "support/tempdir.h"

namespace {

// The date texts are checked in one fixed time zone.
class TimeZoneEnvironment : public ::testing::Environment {
public:
    // The C library keeps the zone it has read, so tzset() makes it look at the changed variable.
    // Berlin is one hour ahead of UTC on the March dates used below.
    void SetUp() override {
        zone_.Set("TZ", "Europe/Berlin");
        tzset();
    }

private:
    testsupport::ScopedEnv zone_;
};

// A variable at namespace scope makes the registration happen before main() starts the tests.
// GoogleTest owns and deletes the environment.
const auto* const g_zone = ::testing::AddGlobalTestEnvironment(new TimeZoneEnvironment);

using guitest::PumpUntil;

// Owns a frame for one test. wxWidgets wants top-level windows on the heap and closed through
// Destroy(), not deleted. Where one frame is the parent of another, the child is declared later
// and so goes first.
struct Frame {
    wxFrame* frame;
    explicit Frame(wxWindow* parent = nullptr, wxSize size = wxSize(300, 200))
        : frame(new wxFrame(parent, wxID_ANY, "test", wxDefaultPosition, size)) {}
    ~Frame() { frame->Destroy(); }
};

TEST(Desktop, TheScreenIsOneDisplayOf1280x800) {
    ASSERT_EQ(wxDisplay::GetCount(), 1u);
    EXPECT_EQ(wxDisplay(0u).GetGeometry(), wxRect(0, 0, 1280, 800));
}

TEST(PlaceCascaded, ChatWindowsCascadeOverTheMainWindowAndTheEighthLandsWhereTheFirstDid) {
    Frame reference, chat;
    reference.frame->Move(300, 120);
    reference.frame->Show();
    guitest::WaitShown(reference.frame);
    const wxPoint main = reference.frame->GetScreenPosition();
    // PlaceCascaded() reads and advances this counter, so the caller keeps it between windows.
    int counter = 0;
    std::vector<int> xs;
    for (int i = 0; i < 8; ++i) {
        gui::PlaceCascaded(chat.frame, reference.frame, counter, 6);
        xs.push_back(chat.frame->GetPosition().x - main.x);
    }
    // Step n lies 50 + 30 * n to the right. The last argument, 6, is the highest step: 50 + 180
    // gives 230, and the eighth call starts again at 50.
    EXPECT_EQ(xs, (std::vector<int>{50, 80, 110, 140, 170, 200, 230, 50}));
    EXPECT_EQ(chat.frame->GetPosition().y, main.y + 50);
    // A main window near the screen's corner: the cascade stays on the screen.
    reference.frame->Move(1200, 760);
    PumpUntil([&] { return reference.frame->GetScreenPosition().x > 1000; });
    // The counter stands at 1 after the eight calls, so plain cascading from x 1200 would give
    // 1280, one past the last column.
    gui::PlaceCascaded(chat.frame, reference.frame, counter, 6);
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(chat.frame->GetRect()));
    // Without a reference window the steps count from the screen's corner: 50 + 2 * 30 is 110 both
    // ways. Step 2 is also the highest here, so the counter returns to 0.
    int noReference = 2;
    gui::PlaceCascaded(chat.frame, nullptr, noReference, 2);
    EXPECT_EQ(chat.frame->GetPosition(), wxPoint(110, 110));
    EXPECT_EQ(noReference, 0);
}

TEST(FitWindowOnDisplay, APopupOpensBelowItsParentAndStaysOnTheDisplay) {
    struct Case {
        wxPoint parentAt;
        // A coordinate of -1 means that the popup follows the parent on that axis, and the value
        // is worked out from the parent's real position below.
        wxPoint expected;  // of the popup (200 x 150)
    };
    Frame parent(nullptr, wxSize(150, 100));
    parent.frame->Show();
    // Moves made before the window manager has placed the new frame may be undone by it.
    ASSERT_TRUE(PumpUntil([&] { return parent.frame->ClientToScreen(wxPoint(0, 0)).y > 0; }));
    guitest::WaitShown(parent.frame);
    Frame popup(parent.frame, wxSize(200, 150));
    // With x near 1120 a popup 200 wide would end near 1320, so it is pulled back to 1279 - 200 =
    // 1079. With y near 640 the parent's 100 and the popup's 150 pass 799, which gives 649.
    const std::vector<Case> cases = {
        // The parent stays whole on the screen, or the window manager would move it.
        {{1120, 300}, {1279 - 200, -1}},  // x pulled back, y below the parent
        {{100, 640}, {-1, 799 - 150}},    // y pulled back
        {{100, 100}, {-1, -1}},           // room enough: just below the parent
    };
    for (const auto& c : cases) {
        parent.frame->Move(c.parentAt);
        // The client area's screen origin is known once the frame is mapped where asked.
        const bool placed = PumpUntil([&] {
            const wxPoint origin = parent.frame->ClientToScreen(wxPoint(0, 0));
            // Within the frame's decorations from where it was asked to go.
            return origin.x >= c.parentAt.x && origin.x < c.parentAt.x + 50 &&
                   origin.y >= c.parentAt.y && origin.y < c.parentAt.y + 50;
        });
        ASSERT_TRUE(placed) << c.parentAt.x << "," << c.parentAt.y;
        // The origin is read again after the wait, so the expectation starts from the place the
        // frame has really reached.
        const wxPoint client = parent.frame->ClientToScreen(wxPoint(0, 0));
        gui::FitWindowOnDisplay(popup.frame);
        const wxPoint at = popup.frame->GetPosition();
        EXPECT_EQ(at.x, c.expected.x == -1 ? client.x : c.expected.x) << c.parentAt.x;
        // The height added to the client area's top is that of the whole frame, decorations
        // included.
        EXPECT_EQ(at.y, c.expected.y == -1 ? client.y + parent.frame->GetSize().y : c.expected.y)
            << c.parentAt.y;
    }
}

TEST(DisplayHelpImpl, OnlyPointsOnAMonitorAreOnAnActiveOne) {
    EXPECT_TRUE(gui::DisplayHelpImpl::IsOnActiveMonitor(wxPoint(0, 0)));
    // The far edges do not belong to the screen: 1279 is the last column and 1280 is already
    // outside.
    EXPECT_TRUE(gui::DisplayHelpImpl::IsOnActiveMonitor(wxPoint(1279, 799)));
    EXPECT_FALSE(gui::DisplayHelpImpl::IsOnActiveMonitor(wxPoint(1280, 10)));
    EXPECT_FALSE(gui::DisplayHelpImpl::IsOnActiveMonitor(wxPoint(-5, 10)));
}

TEST(IsoDateTime, ServerTextsReadAndWriteAsUtc) {
    wxDateTime date;
    ASSERT_TRUE(gui::ParseIsoDateTime(L"2019-03-07T14:05:09.123Z", date));
    EXPECT_EQ(date.GetHour(wxDateTime::UTC), 14);
    EXPECT_EQ(date.GetSecond(wxDateTime::UTC), 9);
    EXPECT_EQ(date.GetHour(), 15) << "local time in Berlin";
    std::wstring text;
    ASSERT_TRUE(gui::ParseIsoDateTime(L"2019-03-07T14:05:09Z", date));
    ASSERT_TRUE(gui::FormatIsoDateTime(date, text));
    EXPECT_EQ(text, L"2019-03-07T14:05:09Z");
    // A failed parse must leave the caller's date alone. Among the refused texts is a fraction of
    // two digits, while three digits were accepted above.
    const wxDateTime untouched = date;
    for (const wchar_t* bad : {L"", L"2019-03-07T14:05:09.12Z", L"07.03.2019", L"2019-13-07T1"}) {
        EXPECT_FALSE(gui::ParseIsoDateTime(bad, date)) << bad;
        EXPECT_EQ(date, untouched) << bad;
    }
    text = L"kept";
    EXPECT_FALSE(gui::FormatIsoDateTime(wxInvalidDateTime, text));
    EXPECT_EQ(text, L"kept");
}

// The result tells the form: 0 for an unreadable text, which leaves the output alone, 1 for the
// time only and 2 for date and time. The current time is passed in, so the outcome does not depend
// on the day of the run.
TEST(IsoDateTime, ShortFormsShowTheTimeForToday) {
    const wxDateTime now(7, wxDateTime::Mar, 2019, 18, 0, 0);
    std::wstring out = L"kept";
    EXPECT_EQ(gui::FormatIsoDateTimeShort(L"nonsense", out, now), 0);
    EXPECT_EQ(out, L"kept");
    EXPECT_EQ(gui::FormatIsoDateTimeShort(L"2019-03-07T14:05:09Z", out, now), 1);
    EXPECT_EQ(out, L"15:05");
    EXPECT_EQ(gui::FormatIsoDateTimeShort(L"2019-03-05T14:05:09Z", out, now), 2);
    // Only the time at the end is compared; the date in front is left open.
    EXPECT_TRUE(out.ends_with(L" 15:05")) << out;
}

TEST(RelativeDate, RowsShowTodayYesterdayWeekdaysOrTheDate) {
    using D = wxDateTime;
    const D wednesday(6, D::Mar, 2019, 9, 30, 0);
    struct Case {
        D now, date;
        bool withTime;
        std::wstring expected;
    };
    // A weekday name needs more than 48 hours' distance: from Wednesday 9:30, Monday 8:00 is 49.5
    // hours back and gets its name, Monday 10:00 is 47.5 and gets the date. Six days and one hour
    // is too far again, and a day to come shows its date.
    const std::vector<Case> cases = {
        {wednesday, D(6, D::Mar, 2019, 8, 1, 2), false, L"08:01:02"},
        {wednesday, D(6, D::Mar, 2019, 8, 1, 2), true, L"Today 08:01:02"},
        {wednesday, D(5, D::Mar, 2019, 23, 0, 0), false, L"Yesterday"},
        {wednesday, D(4, D::Mar, 2019, 8, 0, 0), false, L"Monday"},
        {wednesday, D(4, D::Mar, 2019, 10, 0, 0), false, L"2019-03-04"},  // < 48 hours back
        {D(10, D::Mar, 2019, 9, 0, 0), D(4, D::Mar, 2019, 8, 0, 0), false, L"2019-03-04"},
        {wednesday, D(8, D::Mar, 2019, 8, 0, 0), true, L"2019-03-08 08:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::FormatRelativeDate(c.now, c.date, c.withTime), c.expected) << c.expected;
    }
    // These pairs cross the end of a month and of a year, where comparing day numbers alone would
    // fail.
    EXPECT_TRUE(gui::IsNextDay(D(28, D::Feb, 2019), D(1, D::Mar, 2019)));
    EXPECT_TRUE(gui::IsPreviousDay(D(1, D::Jan, 2020), D(31, D::Dec, 2019)));
    EXPECT_FALSE(gui::IsNextDay(D(1, D::Mar, 2019), D(1, D::Mar, 2019)));
}

TEST(DateTimeConversion, InstantsAndFieldsConvertAsTheirNamesSay) {
    EXPECT_TRUE(gui::ToPosixTime(wxInvalidDateTime).is_not_a_date_time());
    EXPECT_FALSE(gui::ToWxDateTime(boost::posix_time::pos_infin).IsValid());
    EXPECT_FALSE(gui::ToWxDateTime(boost::posix_time::not_a_date_time).IsValid());
    wxDateTime utc;
    ASSERT_TRUE(gui::ParseIsoDateTime(L"2019-03-07T14:05:09Z", utc));
    // The instant is written out in UTC, so the hour stays 14 and does not become Berlin's 15.
    EXPECT_EQ(boost::posix_time::to_simple_string(gui::ToPosixTime(utc)), "2019-Mar-07 14:05:09");
    // This direction takes the fields as local time, so the two functions are not inverses: a
    // value sent through both moves by the zone's offset.
    const wxDateTime local =
        gui::ToWxDateTime(boost::posix_time::time_from_string("2019-03-07 14:05:09.750"));
    EXPECT_EQ(local.GetHour(), 14) << "the fields are taken as local time";
    EXPECT_EQ(local.GetSecond(), 9);
}

TEST(Clipboard, CopiedTextCanBePastedBack) {
    gui::CopyTextToClipboard(L"+49 30 1234 \u00fc");
    // The clipboard must be open while data is fetched. The text is copied into the data object,
    // so it can be compared after closing.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText().ToStdWstring(), L"+49 30 1234 \u00fc");
}

TEST(ClockPreference, TheCLocaleUsesA24HourClock) {
    testsupport::ScopedEnv env;
    // LC_ALL overrides LANG and the single LC_ variables, so the locale of the machine does not
    // matter.
    env.Set("LC_ALL", "C");
    EXPECT_FALSE(gui::Is12HourClock());
}

// The store lives in the temporary folder, so the folder is declared first and removed last.
struct WindowGeometryTest : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<mdl::SettingsManager> settings = [this] {
        return testsupport::OpenSettingsStore(dir.Path());
    }();
};

TEST_F(WindowGeometryTest, AWindowComesBackWhereItWasWithASaneSize) {
    Frame main;
    main.frame->SetSize(200, 300, 640, 480);
    main.frame->Show();
    guitest::WaitShown(main.frame);
    gui::SaveWindowGeometry(*settings, L"Standard", main.frame);
    EXPECT_EQ(settings->GetInt(L"/view/Standard/w"), main.frame->GetSize().x);
    main.frame->Maximize();
    ASSERT_TRUE(PumpUntil([&] { return main.frame->IsMaximized(); }));
    guitest::Settle();
    gui::SaveWindowGeometry(*settings, L"Standard", main.frame);
    // The second save happens while the frame is maximised and must leave the width of the normal
    // window, 640, in place.
    EXPECT_EQ(settings->GetInt(L"/view/Standard/w"), 640) << "a maximised size is not kept";
    Frame again;
    gui::RestoreWindowGeometry(*settings, L"Standard", again.frame);
    EXPECT_EQ(again.frame->GetSize(), wxSize(640, 480));
    // The position is compared with the stored values, not with 200 and 300, because the window
    // manager may have shifted the frame.
    EXPECT_EQ(again.frame->GetPosition(), wxPoint(settings->GetInt(L"/view/Standard/x"),
                                                  settings->GetInt(L"/view/Standard/y")));
}

TEST_F(WindowGeometryTest, APositionOnAMonitorThatIsGoneIsCentredAndTinySizesGrow) {
    {
        // The block ends the change set before the geometry is read back.
        mdl::SettingsChangeSet changes(*settings, 1);
        changes.SetInt(L"/view/Chat/x", 3000);
        changes.SetInt(L"/view/Chat/y", 40);
        changes.SetInt(L"/view/Chat/w", 20);
        changes.SetInt(L"/view/Chat/h", 500);
    }
    Frame chat;
    gui::RestoreWindowGeometry(*settings, L"Chat", chat.frame);
    EXPECT_EQ(chat.frame->GetSize(), wxSize(100, 500));
    const wxRect area = wxDisplay(0u).GetClientArea();
    // The saved x of 3000 is on no display, so the window is centred with its corrected width of
    // 100. On a client area filling the screen that is (1279 - 100) / 2 = 589 and (799 - 500) / 2
    // = 149.
    EXPECT_EQ(chat.frame->GetPosition(), wxPoint((area.GetRight() - 100 - area.GetLeft()) / 2,
                                                 (area.GetBottom() - 500 - area.GetTop()) / 2));
    Frame other;
    gui::RestoreWindowSize(*settings, L"Absent", other.frame);
    // Without saved values the size falls back to this default.
    EXPECT_EQ(other.frame->GetSize(), wxSize(380, 520));
}

TEST_F(WindowGeometryTest, AFirstWindowFitsTheScreenFromItsDefaultPosition) {
    Frame first;
    gui::RestoreWindowGeometry(*settings, L"Standard", first.frame);
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxRect rect = first.frame->GetRect();
    EXPECT_EQ(rect.GetPosition(), wxPoint(50, 50));
    EXPECT_TRUE(area.Contains(rect)) << rect.x << "," << rect.y << " " << rect.width << "x"
                                     << rect.height << " on " << area.width << "x" << area.height;
    // The default width of 1024 gives way only if the area right of x 50 is narrower; at 1280
    // there are 1230 left, so it stays 1024.
    EXPECT_EQ(rect.width, std::min(1024, area.width - 50));
}

}  // namespace
