/*
 * Checks a pair of controls, a label half and a value half, that highlight together and answer
 * clicks differently. The fixture builds the two, links them with Pair() and counts the clicks the
 * label reports. Tests then move and click the mouse and look at both the controls' own state and
 * the colours on the screen. The value half has its own part: a click offers its text for
 * selection, and a right click opens an edit menu.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include <wx/menu.h>
#include <wx/textctrl.h>

#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "kit/menudriver.h"
#include "toolkit/pairedtextctrl.h"
#include "toolkit/pairedtextctrlheader.h"
#include "toolkit/palette.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;

class PairedTextTest : public FrameTest {
protected:
    // Both halves must exist before Pair() can link them. The members header and field point at
    // the pair added last, and the click callback adds to the fixture's counter.
    void AddPair(const wxString& kind, const wxString& value) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        header = new wxPairedTextCtrlHeader(panel, wxID_ANY, kind);
        field = new wxPairedTextCtrl(panel, wxID_ANY, value);
        wxPairedTextCtrlBase::Pair(header, field);
        header->ConnectClicked([this] { ++clicks; });
        row->Add(header);
        row->Add(field);
        sizer->Add(row, 0, wxALL, 20);
    }
    // Polls for up to two seconds, since a control changes its look before the new colour reaches
    // the screen.
    bool Shows(wxWindow* window, const wxColour& colour) {
        return PumpUntil([&] { return guitest::ShowsColour(window, colour, 2); },
                         std::chrono::seconds(2));
    }
    // True when neither half is highlighted. Its negation would be content with one highlighted
    // half, so the tests for a highlight ask each half by itself.
    bool Normal() { return header->IsNormalLook() && field->IsNormalLook(); }

    wxPairedTextCtrlHeader* header = nullptr;
    wxPairedTextCtrl* field = nullptr;
    int clicks = 0;
};

TEST_F(PairedTextTest, TheLabelHalfHighlightsBothHalvesAndReportsClicks) {
    SetSkinColour(L"paired-text-header-hover-bg", L"#C03030");
    SetSkinColour(L"paired-text-hover-bg", L"#30C030");
    AddPair("mobile", "+41 79 555 01 23");
    ShowFrame();
    // The label is set in by three spaces before the text it was given.
    EXPECT_EQ(header->GetLabel(), "   mobile");
    const wxColour headerHover(0xC0, 0x30, 0x30), valueHover(0x30, 0xC0, 0x30);
    // The colour must be absent before the mouse arrives, or finding it afterwards would prove
    // nothing.
    EXPECT_FALSE(guitest::ShowsColour(header, headerHover, 2));
    MoveTo(header);
    EXPECT_FALSE(header->IsNormalLook());
    EXPECT_FALSE(field->IsNormalLook());
    EXPECT_TRUE(Shows(header, headerHover));
    EXPECT_TRUE(Shows(field, valueHover));
    MoveAway();
    EXPECT_TRUE(PumpUntil([&] { return Normal(); }));
    ClickOn(header);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(Normal());  // a click restores the normal look
    EXPECT_NE(wxWindow::FindFocus(), header);

    MoveTo(field);  // the value half alone does not highlight
    EXPECT_TRUE(Normal());
}

// Highlighted, both halves keep their text readable in the theme the test runs in (GTK_THEME, an
// entry per theme): the highlight's colours follow the theme, and its text is set off from them.
TEST_F(PairedTextTest, AHighlightedPairStaysReadableInTheTheme) {
    AddPair("mobile", "+41 79 555 01 23");
    ShowFrame();
    MoveTo(header);
    EXPECT_TRUE(PumpUntil([&] { return !header->IsNormalLook() && !field->IsNormalLook(); }));
    // The type is spelt out because the two halves have different pointer types, from which a bare
    // list could not deduce one.
    for (wxWindow* half : std::initializer_list<wxWindow*>{header, field}) {
        // Inside the highlight: its rounded ends show the window behind them.
        const wxSize size = half->GetClientSize();
        // Cuts half the height off each end: a half of 100 by 20 is measured from x = 10 over a
        // width of 80.
        const wxRect inside(size.y / 2, 0, size.x - size.y, size.y);
        // A ratio of 1 means no contrast at all. The variable keeps the last value measured, so a
        // failure below reports what was really on the screen.
        double shown = 1;
        PumpUntil([&] {
            shown = guitest::ShownContrast(guitest::ScreenPixelsOf(half).GetSubImage(inside));
            return shown >= gui::Palette::kMinContrast;
        });
        EXPECT_GE(shown, gui::Palette::kMinContrast) << half->GetLabel();
    }
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(
        guitest::ArtefactFolder() / ("paired-text-highlighted-" + guitest::ThemeName() + ".png")));
}

TEST_F(PairedTextTest, ALabelThatIsNotClickableNeitherHighlightsNorReports) {
    AddPair("work", "sip:bob@example.com");
    // The click callback was connected in AddPair() and stays so; the label must simply not call
    // it.
    header->SetClickable(false);
    ShowFrame();
    MoveTo(header);
    EXPECT_TRUE(Normal());
    ClickOn(header);
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(wxWindow::FindFocus(), header);
}

TEST_F(PairedTextTest, TheValueOffersItsTextForSelectionAndAnEditMenu) {
    AddPair("home", "+41 44 555 00 00");
    ShowFrame();
    ClickOn(field);
    // The click put a read-only text control with the same text in place, from which it can be
    // selected.
    ASSERT_NE(field->GetSelector(), nullptr);
    EXPECT_EQ(field->GetSelector()->GetValue(), "+41 44 555 00 00");
    EXPECT_FALSE(field->GetSelector()->IsEditable());

    // The second round checks that the menu opens again, with the same nine entries, after it has
    // been closed once.
    for (int round = 0; round < 2; ++round) {
        // Each round has its own driver, set up before the event so that it is in place when the
        // menu opens.
        guitest::MenuDriver driver(field, 0);
        wxMouseEvent right(wxEVT_RIGHT_DOWN);
        right.SetPosition(wxPoint(5, 5));
        right.SetEventObject(field);
        field->GetEventHandler()->ProcessEvent(right);
        ASSERT_TRUE(driver.Opened());
        ASSERT_TRUE(PumpUntil([&] { return !driver.Items().empty(); }));
        ASSERT_EQ(driver.Items().size(), 9u);
        // The expected order by index. Separators, at 2 and 7, are skipped in the comparison of
        // ids; 5 is Paste and 8 is Select All, which the checks below address by number.
        const int ids[] = {wxID_UNDO,  wxID_REDO,  wxID_SEPARATOR, wxID_CUT,      wxID_COPY,
                           wxID_PASTE, wxID_CLEAR, wxID_SEPARATOR, wxID_SELECTALL};
        for (std::size_t i = 0; i < 9; ++i)
            if (ids[i] != wxID_SEPARATOR) {
                EXPECT_EQ(driver.Items()[i].id, ids[i]) << i;
            }
        EXPECT_EQ(driver.Items()[8].label, "Select &All");
        EXPECT_FALSE(driver.Items()[5].enabled);  // nothing can be pasted into it
    }
    const wxMenu* first = field->GetEditMenu();
    EXPECT_NE(first, nullptr);

    // Clicking the other half ends the selection: the text control goes away, perhaps a little
    // later, hence the polling.
    ClickOn(header);
    EXPECT_TRUE(PumpUntil([&] { return field->GetSelector() == nullptr; }));
}

TEST_F(PairedTextTest, ALongerLabelGrowsTheControlAtOnce) {
    AddPair("fax", "1");
    ShowFrame();
    // The frame is already laid out and nothing here asks for a new layout, so the control has to
    // resize itself.
    field->SetLabel("+41 44 555 00 00 extension 1234");
    const wxSize text = field->GetTextExtent("+41 44 555 00 00 extension 1234");
    // The text plus 10 in width and 2 in height: a text of 200 by 17 gives 210 by 19.
    EXPECT_EQ(field->GetSize(), wxSize(text.x + 10, text.y + 2));
}

}  // namespace
