/*
 * Drives a bitmap gauge, a border box and a time picker in a live frame and judges them by pixels
 * read back from the screen, by geometry, text and selection, and by the events they send. The
 * fixtures build on FrameTest, whose panel and sizer take the widgets; a test shows the frame,
 * pumps until the window system has caught up, and then reads pixels or sends keys and clicks. The
 * gauge images are plain red and grey, so counting red columns measures the level. The keyboard
 * cases are a table of start text, caret, keys and the text and selection that must result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "kit/frametest.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/borderbox.h"
#include "toolkit/timepickerchangeevent.h"
#include "toolkit/timepickerctrlex.h"
#include "toolkit/timepickerspinbutton.h"
#include "toolkit/timepickertextctrl.h"

namespace {

using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;

// One solid colour, so that a column read back from the screen tells which of the gauge's two
// images it came from.
wxBitmap Filled(int width, int height, const wxColour& colour) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

// Columns of the gauge on screen that show the full image's red.
int RedColumns(const wxWindow* gauge) {
    // Samples row 5 alone, so the gauge must be at least 6 pixels high; the images here are 12.
    // The limits allow for small colour shifts, while the grey background, 128 in each channel,
    // fails both of them.
    const wxImage shot = guitest::ScreenImage(guitest::ScreenRect(gauge));
    int columns = 0;
    for (int x = 0; x < shot.GetWidth(); ++x)
        if (shot.GetRed(x, 5) > 200 && shot.GetGreen(x, 5) < 50) ++columns;
    return columns;
}

class GaugeTest : public FrameTest {
protected:
    // A busy machine can map the frame before GTK gives the gauge its area.
    void ShowWithGauge(const wxWindow* gauge) {
        ShowFrame();
        ASSERT_TRUE(PumpUntil([gauge] { return !guitest::ScreenRect(gauge).IsEmpty(); }));
    }
};

TEST_F(GaugeTest, RevealsTheFullImageInProportionToTheValue) {
    auto* gauge = new wxBitmapGauge(panel, wxID_ANY, 18, Filled(36, 12, *wxRED),
                                    Filled(36, 12, wxColour(128, 128, 128)));
    EXPECT_EQ(gauge->GetName(), "bitmapGauge");
    // No size is passed in, so the gauge has to take it from its bitmaps.
    EXPECT_EQ(gauge->GetSize(), wxSize(36, 12));
    EXPECT_EQ(gauge->GetBestSize(), wxSize(36, 12));
    sizer->Add(gauge, 0, wxALL, 10);
    ShowWithGauge(gauge);
    struct Case {
        int value;
        int columns;
    };
    // 1/18 of 36 columns is 2; 0 and negative values show the background alone.
    for (const Case& c :
         {Case{0, 0}, Case{1, 2}, Case{9, 18}, Case{18, 36}, Case{-3, 0}, Case{17, 34}}) {
        gauge->SetValue(c.value);
        // The level is not clamped: -3 of 18 on 36 columns gives -6, which is c.value * 2,
        // although no red is drawn.
        EXPECT_EQ(gauge->LevelWidth(), c.value < 0 ? c.value * 2 : c.columns);
        // SetValue draws at once, before any paint event is handled.
        EXPECT_EQ(RedColumns(gauge), c.columns) << c.value;
        // Counting again after a handled paint shows that the paint handler draws the same level
        // as SetValue's direct drawing.
        guitest::AwaitPainted();
        EXPECT_EQ(RedColumns(gauge), c.columns) << c.value;
    }
}

TEST_F(GaugeTest, ALevelBelowOneColumnShowsTheBackgroundAlone) {
    auto* gauge = new wxBitmapGauge(panel, wxID_ANY, 100, Filled(36, 12, *wxRED),
                                    Filled(36, 12, wxColour(128, 128, 128)));
    sizer->Add(gauge, 0, wxALL, 10);
    ShowWithGauge(gauge);
    gauge->SetValue(2);  // 0.72 of a column
    // The fraction is cut off, not rounded: 2 * 36 / 100 is 0.72, and 0.72 would round to 1.
    EXPECT_EQ(gauge->LevelWidth(), 0);
    EXPECT_EQ(RedColumns(gauge), 0);
    EXPECT_TRUE(guitest::ShowsColour(gauge, wxColour(128, 128, 128), 2));
}

TEST_F(GaugeTest, ADisabledGaugeHidesTheLevelUntilEnabledAgain) {
    // No background bitmap here, so the red level is the one image in play: 5 of 10 on 30 columns
    // reveals 15.
    auto* gauge = new wxBitmapGauge(panel, wxID_ANY, 10, Filled(30, 12, *wxRED), wxBitmap());
    sizer->Add(gauge, 0, wxALL, 10);
    ShowWithGauge(gauge);
    gauge->SetValue(5);
    EXPECT_EQ(RedColumns(gauge), 15);
    panel->Disable();  // a disabled parent disables the gauge too
    // An explicit refresh, so the check does not depend on whether a change of the parent's state
    // repaints the gauge by itself.
    gauge->Refresh();
    guitest::AwaitPainted();
    EXPECT_EQ(RedColumns(gauge), 0);
    panel->Enable();
    gauge->Refresh();
    guitest::AwaitPainted();
    EXPECT_EQ(RedColumns(gauge), 15);
}

TEST_F(GaugeTest, BorderBoxHasNoLabelKeepsThreePixelsAndDrawsAGreyFrame) {
    auto* box = new gui::BorderBox(panel, wxID_ANY);
    EXPECT_EQ(box->GetName(), "groupBox");
    box->SetLabel("A label");
    // SetLabel has no effect, so no title can claim room above the content and the top border
    // stays as thin as the others.
    EXPECT_EQ(box->GetLabel(), "");
    int top = 0;
    int other = 0;
    box->GetBordersForSizer(&top, &other);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(other, 3);
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    // The content is a child of the box, not of the panel. Its 100 by 40 pixels plus 3 on each
    // side give the 106 by 46 expected below.
    auto* inner = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxSize(100, 40));
    inner->SetBackgroundColour(*wxBLUE);
    boxSizer->Add(inner, 1, wxEXPAND);
    sizer->Add(boxSizer, 0, wxALL, 10);
    ShowFrame();
    guitest::AwaitPainted();
    // The box's rectangle on the panel, as the panel's sizer gave it.
    const wxRect area = sizer->GetItem(boxSizer)->GetRect();
    EXPECT_EQ(area.GetSize(), wxSize(106, 46));
    // The sizer's rectangle is relative to the panel, so the panel's place on the screen is added
    // before the shot is taken.
    const wxRect onPanel = guitest::ScreenRect(panel);
    const wxImage shot =
        guitest::ScreenImage(wxRect(onPanel.GetPosition() + area.GetPosition(), area.GetSize()));
    const auto pixel = [&shot](int x, int y) {
        return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
    };
    // What the box frames starts 3 pixels in and ends 3 pixels before its edges.
    EXPECT_NE(pixel(2, 20), *wxBLUE);
    // With the 3 pixel border the blue content covers columns 3 to 102 (3 + 100 - 1) and rows 3 to
    // 42 (3 + 40 - 1). Each edge is probed on both sides, so a shift of one pixel fails.
    EXPECT_EQ(pixel(3, 20), *wxBLUE);
    EXPECT_NE(pixel(20, 2), *wxBLUE);
    EXPECT_EQ(pixel(20, 3), *wxBLUE);
    EXPECT_EQ(pixel(102, 20), *wxBLUE);
    EXPECT_EQ(pixel(50, 42), *wxBLUE);
    EXPECT_NE(pixel(103, 20), *wxBLUE);
    EXPECT_NE(pixel(20, 43), *wxBLUE);
    // The frame's left edge, halfway down: light grey.
    const wxColour edge = pixel(1, 20);
    // Accepts 208 to 232 in each channel, since the theme may shade the line a little.
    EXPECT_NEAR(edge.Red(), 220, 12);
    EXPECT_NEAR(edge.Green(), 220, 12);
    EXPECT_NEAR(edge.Blue(), 220, 12);
}

TEST(TimePickerFormat, FormatsTwentyFourAndTwelveHourTimes) {
    struct Case {
        int hour, minute;
        bool twelveHour;
        const char* text;
    };
    // Midnight stays "00" on the twelve-hour clock and noon is "12 PM"; the hour is reduced by 12
    // only from 13 on, so 13:07 becomes "01:07 PM".
    const Case cases[] = {{19, 5, false, "19:05"},   {0, 15, false, "00:15"},
                          {0, 15, true, "00:15 AM"}, {12, 0, true, "12:00 PM"},
                          {13, 7, true, "01:07 PM"}, {11, 59, true, "11:59 AM"},
                          {23, 0, true, "11:00 PM"}};
    for (const Case& c : cases) {
        // The date is arbitrary; the expected texts depend on the hour and minute alone.
        const wxDateTime time(1, wxDateTime::Jan, 2026, c.hour, c.minute);
        EXPECT_EQ(wxTimePickerCtrlEx::FormatValue(time, c.twelveHour), c.text);
    }
    // This machine's C locale writes a 24-hour "%X".
    EXPECT_FALSE(wxTimePickerCtrlEx::LocaleUsesTwelveHourClock());
    // Without the second argument the locale decides, which here means the 24-hour form.
    EXPECT_EQ(wxTimePickerCtrlEx::FormatValue(wxDateTime(1, wxDateTime::Jan, 2026, 19, 5)),
              "19:05");
}

class TimePickerTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fixed id, so that the handler below can tell that events carry the picker's id and not
        // that of its inner field.
        picker = new wxTimePickerCtrlEx(panel, 4711, "07:05");
        sizer->Add(picker, 0, wxALL, 10);
        // Gives Tab somewhere to go when it leaves the picker, and is the one child left once the
        // picker is destroyed.
        after = new wxTextCtrl(panel, wxID_ANY, "after");
        sizer->Add(after, 0, wxALL, 10);
        // Bound on the frame, so an event is recorded only if it propagates up from the picker
        // through the panel.
        frame->Bind(wxEVT_TIMEPICKER_CHANGE, [this](wxTimePickerChangeEvent& event) {
            EXPECT_EQ(event.GetId(), 4711);
            EXPECT_EQ(event.GetEventObject(), picker);
            changes.push_back(event.GetTimeText());
        });
    }
    // The caret is placed after the focus has arrived, because gaining focus can itself change the
    // caret or selection. Settling afterwards lets pending events run before the first key.
    void Focus(wxTextCtrl* field, long caret) {
        field->SetFocus();
        PumpUntil([field] { return wxWindow::FindFocus() == field; });
        field->SetInsertionPoint(caret);
        guitest::Settle();
    }

    wxTimePickerCtrlEx* picker = nullptr;
    wxTextCtrl* after = nullptr;
    std::vector<wxString> changes;
};

TEST_F(TimePickerTest, EditsItsFieldsByKeyboard) {
    struct Press {
        int code;
        int modifiers;
    };
    // The caret picks the slot the keys act on: the hour starts at 0, the minute at 3 and AM/PM at
    // 6.
    struct Case {
        bool twelveHour;
        const char* text;
        long caret;
        // Two digits combine while the number fits the slot, otherwise the second starts afresh:
        // in the hour '2', '3' gives 23 but '2', '4' gives 04, and on the twelve-hour clock '1',
        // '3' gives 03.
        std::vector<Press> keys;
        const char* result;
        long selectedFrom;  // GTK clamps a selection past the text to its end
    };
    // Slots wrap without a carry: Up turns 07:59 into 07:00, and 23:10 into 00:10. The twelve-hour
    // hour runs from 00 to 12, and passing either end leaves AM/PM alone. An unreadable hour
    // counts as 0, so Up on "xx" gives 01. The arrow keys stop at the minute in a 24-hour text,
    // while Tab goes on to the empty third slot, shown as a selection from 5.
    const Case cases[] = {
        {false, "23:10", 0, {{WXK_UP, 0}}, "00:10", 0},
        {false, "00:10", 1, {{WXK_DOWN, 0}}, "23:10", 0},
        {false, "07:59", 4, {{WXK_UP, 0}}, "07:00", 3},
        {false, "07:05", 4, {{'1', 0}, {'5', 0}}, "07:15", 3},
        {false, "07:05", 4, {{'7', 0}, {'5', 0}}, "07:05", 3},
        {false, "07:05", 0, {{'2', 0}, {'3', 0}}, "23:05", 0},
        {false, "07:05", 0, {{'2', 0}, {'4', 0}}, "04:05", 0},
        {false, "07:05", 0, {{WXK_RIGHT, 0}, {WXK_RIGHT, 0}, {WXK_UP, 0}}, "07:06", 3},
        {false, "07:05", 4, {{WXK_LEFT, 0}, {WXK_LEFT, 0}, {WXK_UP, 0}}, "08:05", 0},
        {false, "07:05", 0, {{WXK_TAB, 0}, {WXK_TAB, 0}}, "07:05", 5},
        {false,
         "07:05",
         0,
         {{'a', 0}, {WXK_TAB, 0}, {WXK_TAB, 0}, {'p', 0}, {WXK_UP, 0}},
         "07:05",
         5},
        {false, "xx:05", 0, {{WXK_UP, 0}}, "01:05", 0},
        {false, "07:05", 0, {{'x', 0}, {' ', 0}}, "07:05", 0},
        {true, "12:30 PM", 0, {{WXK_UP, 0}}, "00:30 PM", 0},
        {true, "00:30 PM", 0, {{WXK_DOWN, 0}}, "12:30 PM", 0},
        {true, "12:30 PM", 0, {{'1', 0}, {'3', 0}}, "03:30 PM", 0},
        {true, "07:05 AM", 7, {{WXK_UP, 0}}, "07:05 PM", 6},
        {true, "07:05 PM", 7, {{WXK_DOWN, 0}}, "07:05 AM", 6},
        {true, "07:05 PM", 7, {{'a', 0}}, "07:05 AM", 6},
        {true, "07:05 AM", 7, {{'P', wxMOD_SHIFT}}, "07:05 PM", 6},
        {true, "07:05 AM", 0, {{'p', 0}}, "07:05 AM", 0},
        {true,
         "07:05 AM",
         0,
         {{WXK_RIGHT, 0}, {WXK_RIGHT, 0}, {WXK_RIGHT, 0}, {'p', 0}},
         "07:05 PM",
         6},
        {true, "07:05 AM", 0, {{WXK_TAB, 0}, {WXK_TAB, 0}, {WXK_UP, 0}}, "07:05 PM", 6},
    };
    for (const Case& c : cases) {
        // A separate field instead of the picker's own, because here the case and not the locale
        // chooses the clock.
        auto* field = new wxTimePickerTextCtrl(panel, picker, c.text, c.twelveHour);
        sizer->Add(field, 0, wxALL, 4);
        // The frame is shown once, with the first field already in it; later fields only need the
        // layout run again.
        if (!frame->IsShown()) ShowFrame();
        panel->Layout();
        Focus(field, c.caret);
        for (const Press& key : c.keys) Key(key.code, key.modifiers);
        EXPECT_EQ(field->GetValue(), c.result) << c.text << " caret " << c.caret;
        long from = 0;
        long to = 0;
        field->GetSelection(&from, &to);
        EXPECT_EQ(from, c.selectedFrom) << c.text << " caret " << c.caret;
        // No case tabs often enough to leave, so the field must still hold the focus.
        EXPECT_EQ(wxWindow::FindFocus(), field) << c.text;
        field->Destroy();
    }
}

TEST_F(TimePickerTest, TabWalksTheSlotsThenLeavesAndShiftTabLeavesFromTheHour) {
    ShowFrame();
    wxTimePickerTextCtrl* field = picker->GetTextCtrl();
    Focus(field, 0);
    // The first three Tabs stay inside the field even though a 24-hour text has no AM/PM part; the
    // fourth moves on.
    for (int tab = 0; tab < 3; ++tab) {
        Key(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), field) << tab;
    }
    Key(WXK_TAB);
    EXPECT_NE(wxWindow::FindFocus(), field);
    EXPECT_EQ(field->GetValue(), "07:05");

    // Caret 0 selects the hour, the first slot, so one Shift+Tab is enough to leave.
    Focus(field, 0);
    Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_NE(wxWindow::FindFocus(), field);
}

TEST_F(TimePickerTest, EveryEditSendsTheWholeText) {
    ShowFrame();
    Focus(picker->GetTextCtrl(), 4);
    Key(WXK_UP);
    Key('a');  // not on an AM/PM field: nothing changes, the event is still sent
    // Fatal, because the lines below index the vector.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], "07:06");
    EXPECT_EQ(changes[1], "07:06");
}

TEST_F(TimePickerTest, SpinButtonStepsTheFieldLastSelected) {
    ShowFrame();
    wxTimePickerTextCtrl* field = picker->GetTextCtrl();
    Focus(field, 4);
    Key(WXK_UP);  // 07:06, minute field selected
    wxTimePickerSpinButton* spin = picker->GetSpinButton();
    // Clicks land a quarter of the width in from an edge, the middle of one half of the button.
    const wxRect area = guitest::ScreenRect(spin);
    // GTK draws the pair side by side: "-" on the left, "+" on the right.
    for (int click = 0; click < 3; ++click)
        ClickOn(spin, wxPoint(area.width - 1 - area.width / 4, area.height / 2));
    // Three steps up from 07:06. The clicks act on the minute because the button uses the slot the
    // field had selected.
    EXPECT_EQ(field->GetValue(), "07:09");
    ClickOn(spin, wxPoint(area.width / 4, area.height / 2));
    EXPECT_EQ(field->GetValue(), "07:08");
    // Clicking the button must not take the focus, or the field would lose the slot being edited.
    EXPECT_EQ(wxWindow::FindFocus(), field);
    EXPECT_EQ(picker->GetValue(), "07:08:00");
}

TEST_F(TimePickerTest, LaysOutItsPartsAndPassesOnEnableAndShow) {
    ShowFrame();
    wxTimePickerTextCtrl* field = picker->GetTextCtrl();
    wxTimePickerSpinButton* spin = picker->GetSpinButton();
    // The parts are siblings of the picker, not its children, so wxWidgets does not move, enable,
    // show or delete them along with it; the picker has to do that itself.
    EXPECT_EQ(field->GetParent(), panel);
    EXPECT_EQ(spin->GetParent(), panel);
    const wxRect whole = picker->GetRect();
    EXPECT_EQ(field->GetPosition(), whole.GetPosition());
    EXPECT_EQ(field->GetSize().y, whole.height);
    // GetRight is the last column inside the rectangle, so the button starts one further on,
    // without a gap.
    EXPECT_EQ(spin->GetPosition().x, field->GetRect().GetRight() + 1);
    EXPECT_EQ(spin->GetRect().GetRight(), whole.GetRight());
    EXPECT_GT(field->GetSize().x, 40);

    picker->SetSize(wxRect(30, 200, 260, 40));
    // The button keeps its width and the field takes the rest of the 260 pixels.
    EXPECT_EQ(field->GetRect(), wxRect(30, 200, 260 - spin->GetSize().x, 40));
    EXPECT_EQ(spin->GetPosition(), wxPoint(30 + 260 - spin->GetSize().x, 200));

    picker->Enable(false);
    EXPECT_FALSE(field->IsEnabled());
    EXPECT_FALSE(spin->IsEnabled());
    picker->Enable(true);
    EXPECT_TRUE(field->IsEnabled());
    EXPECT_TRUE(spin->IsEnabled());
    picker->Show(false);
    EXPECT_FALSE(field->IsShown());
    EXPECT_FALSE(spin->IsShown());
    picker->Show(true);
    EXPECT_TRUE(field->IsShown());

    field->SetValue("07:05 PM");
    // GetValue puts ":00" for the seconds after the minute and drops the space before AM/PM. Text
    // without a colon, such as "7", comes back unchanged.
    EXPECT_EQ(picker->GetValue(), "07:05:00PM");
    field->SetValue("07:05");
    EXPECT_EQ(picker->GetValue(), "07:05:00");
    field->SetValue("7");
    EXPECT_EQ(picker->GetValue(), "7");
    picker->SetTime(wxDateTime(1, wxDateTime::Jan, 2026, 19, 5));
    EXPECT_EQ(field->GetValue(), "19:05");

    // The parts go with the picker.
    picker->Destroy();
    EXPECT_EQ(panel->GetChildren().GetCount(), 1u);  // the field after it
}

}  // namespace
