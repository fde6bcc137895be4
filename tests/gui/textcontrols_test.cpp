/*
 * Tests two text fields with simulated clicks, keys and focus changes: one that shows a hint and
 * selects its whole text when a click brings it the focus, and one that shows a label and opens an
 * editor in place when clicked. Each fixture's Add places a button, `other`, ahead of the field,
 * and tests move the focus there to leave it. Texts reported by the second control collect in
 * `changes`. What it paints is judged from screenshots, by colour, by the box around its dark
 * pixels or byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>

#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "toolkit/closeonescape.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/textctrlex.h"
#include "toolkit/texteditcontrol.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;

class TextCtrlExTest : public FrameTest {
protected:
    // Has to run before `other` is used, which is null until then. The panel owns both windows, so
    // the tests do not delete them.
    gui::TextCtrlEx* Add(const wxString& value) {
        other = new wxButton(panel, wxID_ANY, "other");
        sizer->Add(other, 0, wxALL, 4);
        auto* field =
            new gui::TextCtrlEx(panel, wxID_ANY, value, wxDefaultPosition, wxSize(300, -1), 0,
                                wxDefaultValidator, "search", "Search or dial");
        sizer->Add(field, 0, wxALL, 4);
        return field;
    }
    // For "12345" the selection must run from 0 to 5. An empty field counts as selected too, since
    // both ends are 0.
    bool AllSelected(gui::TextCtrlEx* field) {
        long from = 0, to = 0;
        field->GetSelection(&from, &to);
        return from == 0 && to == field->GetLastPosition();
    }
    wxButton* other = nullptr;
};

TEST_F(TextCtrlExTest, ShowsItsHintAndSelectsEverythingOnTheFirstClickOnly) {
    gui::TextCtrlEx* field = Add("alice@example.com");
    ShowFrame();
    EXPECT_EQ(field->GetHint(), "Search or dial");
    // Add passes a style of 0, so the control sets this flag itself.
    EXPECT_TRUE(field->HasFlag(wxTE_PROCESS_ENTER));
    // The focus has to be elsewhere first, as only the click that brings it selects everything.
    Focus(other);
    ClickOn(field, wxPoint(30, field->GetSize().y / 2));
    EXPECT_TRUE(AllSelected(field));
    // A little way off: the same place again would make a double click, which selects a word.
    ClickOn(field, wxPoint(45, field->GetSize().y / 2));
    EXPECT_FALSE(AllSelected(field));  // the second click places the caret
    // Losing the focus makes the next click a first one again.
    Focus(other);
    ClickOn(field, wxPoint(30, field->GetSize().y / 2));
    EXPECT_TRUE(AllSelected(field));
}

TEST_F(TextCtrlExTest, DownIsReportedWithoutMovingTheCaretAndEscapeOrCtrlASelectAll) {
    gui::TextCtrlEx* field = Add("12345");
    int downs = 0;
    field->ConnectDownKey([&] { ++downs; });
    ShowFrame();
    field->SetFocus();
    // Between two characters, so that a jump of the caret to either end would show.
    field->SetInsertionPoint(2);
    guitest::Settle();
    Key(WXK_DOWN);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(field->GetInsertionPoint(), 2);
    Key(WXK_ESCAPE);
    EXPECT_TRUE(AllSelected(field));
    // Drops the selection Escape made; otherwise the check after Ctrl+A would pass without it
    // doing anything.
    field->SetInsertionPoint(1);
    Key('A', wxMOD_CONTROL);
    EXPECT_TRUE(AllSelected(field));
    // None of the three keys may change the text.
    EXPECT_EQ(field->GetValue(), "12345");
}

class TextEditControlTest : public FrameTest {
protected:
    // May be called several times in a test: each call adds a button and a control, `other` then
    // points to the newest button, and all the controls report into the same `changes`.
    gui::TextEditControl* Add(const wxString& value) {
        other = new wxButton(panel, wxID_ANY, "other");
        sizer->Add(other, 0, wxALL, 4);
        auto* edit = new gui::TextEditControl(
            panel, gui::GetResourceLoader().GetBitmap(L"edit-hover.png", wxBITMAP_TYPE_PNG),
            wxID_ANY, value, wxDefaultPosition, wxSize(260, 30));
        sizer->Add(edit, 0, wxALL, 4);
        // Connected once the control is built, so `changes` holds only what is reported from here
        // on.
        edit->ConnectTextChanged([this](const std::wstring& text) { changes.push_back(text); });
        return edit;
    }
    // Ends editing by taking the focus away with a real click, so the frame must be shown.
    // Settling lets the control close its editor and report before the caller looks at `changes`.
    void Leave() {
        ClickOn(other);
        guitest::Settle();
    }

    wxButton* other = nullptr;
    std::vector<std::wstring> changes;
};

TEST_F(TextEditControlTest, AnEmptyControlShowsThePlaceholderOutsideEditing) {
    gui::TextEditControl* edit = Add("");
    ShowFrame();
    EXPECT_EQ(edit->GetValue(), "< Enter Text >");
    ClickOn(edit);
    ASSERT_TRUE(edit->IsEditing());
    // The editor opens empty: the placeholder is not offered as text to edit.
    EXPECT_EQ(edit->GetEditor()->GetValue(), "");
    EXPECT_EQ(wxWindow::FindFocus(), edit->GetEditor());
    Leave();
    EXPECT_FALSE(edit->IsEditing());
    EXPECT_EQ(edit->GetValue(), "< Enter Text >");
    EXPECT_EQ(changes, std::vector<std::wstring>{L""});  // the placeholder was the value
}

TEST_F(TextEditControlTest, EnterReportsTheTextOnceAndEscapeBringsBackTheOldText) {
    gui::TextEditControl* edit = Add("Note");
    ShowFrame();
    ClickOn(edit);
    ASSERT_TRUE(edit->IsEditing());
    Type("abc");  // replaces the selected text
    Key(WXK_RETURN);
    EXPECT_TRUE(edit->IsEditing());  // Enter keeps editing
    EXPECT_EQ(changes, std::vector<std::wstring>{L"abc"});
    Leave();
    // Leaving does not report "abc" again, since Enter already did.
    EXPECT_EQ(changes, std::vector<std::wstring>{L"abc"});
    EXPECT_EQ(edit->GetValue(), "abc");

    ClickOn(edit);
    Type("xyz");
    // Goes back to "abc", the text Enter took over, not to the "Note" the control began with. As
    // "xyz" is gone before the control is left, nothing more is reported.
    Key(WXK_ESCAPE);
    EXPECT_EQ(edit->GetValue(), "abc");
    Leave();
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(edit->GetValue(), "abc");
}

TEST_F(TextEditControlTest, ANewPlaceholderShowsOnlyWhereThePlaceholderShows) {
    gui::TextEditControl* empty = Add("");
    // Built without Add, so it has no hover bitmap and reports to nobody.
    auto* filled = new gui::TextEditControl(panel, wxNullBitmap, wxID_ANY, "kept");
    sizer->Add(filled);
    empty->SetPlaceholder("< Add a note >");
    filled->SetPlaceholder("< Add a note >");
    EXPECT_EQ(empty->GetValue(), "< Add a note >");
    EXPECT_EQ(filled->GetValue(), "kept");
}

TEST_F(TextEditControlTest, AReadOnlyControlIgnoresClicksFocusAndThePointer) {
    gui::TextEditControl* edit = Add("fixed");
    auto* last = new wxButton(panel, wxID_ANY, "last");
    sizer->Add(last);
    edit->SetEditable(false);
    ShowFrame();
    ClickOn(edit);
    EXPECT_FALSE(edit->IsEditing());
    other->SetFocus();
    Key(WXK_TAB);
    // Tab goes from `other` past the control to the button after it.
    EXPECT_EQ(wxWindow::FindFocus(), last);
    // The pointer still rests on the control from the click, so a hover bitmap would show here if
    // a read-only control painted one.
    EXPECT_FALSE(guitest::ShowsColour(edit, wxColour(0xee, 0xf4, 0xfb), 2));
}

TEST_F(TextEditControlTest, ThePointerOverTheControlTilesTheHoverBitmapBehindTheText) {
    gui::TextEditControl* edit = Add("Hover me");
    ShowFrame();
    const wxColour band(0xee, 0xf4, 0xfb);  // the face of "edit-hover.png"
    EXPECT_FALSE(guitest::ShowsColour(edit, band, 2));
    MoveTo(edit);
    EXPECT_TRUE(PumpUntil([&] { return guitest::ShowsColour(edit, band, 2); }));
    MoveAway();
    EXPECT_TRUE(PumpUntil([&] { return !guitest::ShowsColour(edit, band, 2); }));
    ClickOn(edit);  // editing: a white field over the whole control
    ASSERT_TRUE(edit->IsEditing());
    // The editor fills the client area to its edges, so no strip of the hover bitmap shows around
    // it.
    EXPECT_EQ(edit->GetEditor()->GetSize(), edit->GetClientSize());
    EXPECT_EQ(edit->GetEditor()->GetBackgroundColour(), *wxWHITE);
}

// The box of the control's dark (text) pixels on the screen; empty when it shows none.
wxRect InkOf(const wxWindow* window) {
    const wxImage image = guitest::ScreenImage(guitest::ScreenRect(window));
    // An empty wxRect takes over the first rectangle united with it, so the box is not stretched
    // to (0, 0): dark pixels at (10, 8) and (14, 12) give a box of 5 by 5 at (10, 8).
    wxRect ink;
    // A failed screenshot skips the loop and gives an empty box. A pixel is dark when its channels
    // add up to less than 288: black gives 0, while the hover colour gives 238 + 244 + 251 = 733.
    for (int y = 0; image.IsOk() && y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 96)
                ink.Union(wxRect(x, y, 1, 1));
    return ink;
}

// A peer's note shows as it is stored, its direction controls turning nothing round ("exe.live"
// after U+202E paints as "exe.live", not "evil.exe"), and is edited as it is.
TEST_F(TextEditControlTest, ANoteShowsAsStoredWhateverItsDirectionControls) {
    // `reads` is the same text without its direction controls, so a control showing it serves as
    // the picture to compare with.
    const struct {
        const wchar_t* stored;
        const wchar_t* reads;
    } cases[] = {
        {L"\u202Eexe.live", L"exe.live"},
        {L"mail \u202Eeton.pdf\u202C ok", L"mail eton.pdf ok"},
        {L"\u2067exe.live\u2069 ok", L"exe.live ok"},
    };
    std::vector<std::pair<gui::TextEditControl*, gui::TextEditControl*>> pairs;
    // C++ leaves open which of the two Add calls runs first, so either control may stand above the
    // other. That does no harm, as each is compared by its own rectangle.
    for (const auto& c : cases) pairs.emplace_back(Add(c.stored), Add(c.reads));
    ShowFrame();
    // Before anything is painted, two blank controls would compare as equal.
    ASSERT_TRUE(PumpUntil([&] { return !InkOf(pairs.back().second).IsEmpty(); }));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [stored, reads] = pairs[i];
        EXPECT_EQ(stored->GetValue().ToStdWstring(), cases[i].stored);
        const wxImage shown = guitest::ScreenImage(guitest::ScreenRect(stored));
        const wxImage expected = guitest::ScreenImage(guitest::ScreenRect(reads));
        // Must stop the test on a mismatch: the byte count below comes from `shown` alone, three
        // bytes a pixel, and would run past the end of a smaller `expected`.
        ASSERT_EQ(shown.GetSize(), expected.GetSize());
        // A zero-width space takes no room: both paint the same pixels.
        EXPECT_EQ(0,
                  std::memcmp(shown.GetData(), expected.GetData(),
                              static_cast<std::size_t>(shown.GetWidth()) * shown.GetHeight() * 3));
    }
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "textedit-bidi-notes.png"));
}

// What the control draws follows its text, its font and its size, however often it paints.
TEST_F(TextEditControlTest, ShowsItsNewTextFontAndSize) {
    // One narrow letter to start with, so that a longer text is plainly more than three times as
    // wide.
    gui::TextEditControl* edit = Add("i");
    // InkOf finds only dark pixels, so the text must not take a lighter colour from the theme.
    edit->SetForegroundColour(*wxBLACK);
    ShowFrame();
    wxRect ink;
    ASSERT_TRUE(PumpUntil([&] { return !(ink = InkOf(edit)).IsEmpty(); }));
    struct Change {
        const char* what;
        std::function<void()> apply;
        std::function<bool(const wxRect& before, const wxRect& after)> shown;
    };
    // Each change is judged against the ink the one before it left, so their order matters. This
    // list hides the fixture's `changes` inside the test.
    const std::vector<Change> changes = {
        {"longer text", [&] { edit->SetValue("A much longer note"); },
         [](const wxRect& before, const wxRect& after) { return after.width > 3 * before.width; }},
        {"larger font", [&] { edit->SetFont(wxFont(wxFontInfo(18))); },
         [](const wxRect& before, const wxRect& after) {
             return after.width > before.width && after.height > before.height;
         }},
        {"narrower", [&] { edit->SetSize(wxSize(60, 30)); },
         [](const wxRect& before, const wxRect& after) {
             // GetRight is the last column inside the box, so below 60 means the ink ends within
             // the narrowed control.
             return !after.IsEmpty() && after.width < before.width && after.GetRight() < 60;
         }},
        {"shorter text", [&] { edit->SetValue("ii"); },
         [](const wxRect& before, const wxRect& after) {
             return !after.IsEmpty() && after.width < before.width;
         }},
        {"wider again",
         [&] {
             // The text is set while there is room for only 60 pixels, then the control is
             // widened: a text cut for the old width has to be fitted again.
             edit->SetValue("A much longer note");
             edit->SetSize(wxSize(260, 30));
         },
         [](const wxRect& before, const wxRect& after) { return after.width > 3 * before.width; }},
    };
    for (const Change& change : changes) {
        // A copy, because the polling below overwrites `ink` with each new screenshot. The last
        // one taken is the `before` of the next change.
        const wxRect before = ink;
        change.apply();
        EXPECT_TRUE(PumpUntil([&] { return change.shown(before, ink = InkOf(edit)); }))
            << change.what << ": ink " << ink.width << "x" << ink.height << " after "
            << before.width << "x" << before.height;
        // Painting again draws the same.
        edit->Refresh();
        // Without waiting for the repaint, the next screenshot could still show the earlier one.
        guitest::AwaitPainted();
        EXPECT_EQ(InkOf(edit), ink) << change.what;
    }
}

// Escape closes a window from any of its controls, as its close box would, except where a label
// being edited in place takes it to bring back its text.
TEST_F(TextEditControlTest, EscapeClosesTheWindowUnlessALabelIsBeingEdited) {
    gui::TextEditControl* edit = Add("Note");
    gui::CloseOnEscape(*frame);
    // The handler below does not call Skip, so the default handling does not follow and one frame
    // serves all the cases.
    int closes = 0;
    // Counted, not carried out: the fixture destroys the frame.
    frame->Bind(wxEVT_CLOSE_WINDOW, [&closes](wxCloseEvent&) { ++closes; });
    ShowFrame();
    const struct {
        const char* name;
        bool editing;
        int modifiers;
        int closes;
    } cases[] = {
        {"from a button", false, wxMOD_NONE, 1},
        {"with Shift", false, wxMOD_SHIFT, 0},
        {"while a label is edited", true, wxMOD_NONE, 0},
    };
    for (const auto& c : cases) {
        // One counter serves all the cases, so it starts again from zero.
        closes = 0;
        if (c.editing) {
            ClickOn(edit);
            ASSERT_TRUE(edit->IsEditing()) << c.name;
            // Gives Escape something to undo, so that "Note" in the editor afterwards proves the
            // key reached it and was not merely lost.
            Type("xyz");
        } else {
            Focus(other);
        }
        Key(WXK_ESCAPE, c.modifiers);
        EXPECT_EQ(closes, c.closes) << c.name;
        if (c.editing) {
            EXPECT_EQ(edit->GetEditor()->GetValue(), "Note") << c.name;
            Leave();
        }
    }
}

}  // namespace
