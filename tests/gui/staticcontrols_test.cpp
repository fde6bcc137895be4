/*
 * Drives the toolkit's check box and radio button panels, pictures and static texts with simulated
 * pointer and keyboard input, then checks the events they send, the state they keep and the pixels
 * they leave on the screen. Controls are children of the fixture's `panel`, mostly laid out by its
 * `sizer`, and handlers are bound before ShowFrame so that nothing is missed. Painting and fitting
 * a text may lag behind the call that causes them, so such results are polled with PumpUntil.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include "kit/frametest.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/iradiobutton.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/staticbitmap.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/statictext.h"
#include "toolkit/statictextex.h"
#include "toolkit/statictextex2.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;

// Passes on the loader's reference without a copy, so GetBitmap has to refer to a bitmap that
// outlives this call.
const wxBitmap& Image(const wchar_t* name) {
    return gui::GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

class ChoiceControlsTest : public FrameTest {};

TEST_F(ChoiceControlsTest, ACheckBoxPanelResendsClicksWithItsOwnId) {
    gui::ICheckBox* box = gui::ICheckBox::Create(panel, 501, "Show offline contacts");
    sizer->Add(box);
    std::vector<std::pair<int, bool>> clicks;
    // Command events travel up to the parent, so the panel can listen for both. The static_cast
    // holds only because the event's object is the outer control; with the inner wxCheckBox as its
    // object the cast would be wrong.
    panel->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& e) {
        clicks.emplace_back(e.GetId(),
                            static_cast<gui::ICheckBox*>(e.GetEventObject())->GetValue());
    });
    ShowFrame();
    // The inner check box is looked up by its window name, so "check" is part of what the control
    // has to keep.
    EXPECT_EQ(box->GetName(), "panel");
    auto* inner = dynamic_cast<wxCheckBox*>(box->FindWindow("check"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetLabel(), "Show offline contacts");
    // Eight pixels from the left edge and at half height, so the click lands near the box itself
    // whatever the width of the label.
    ClickOn(inner, wxPoint(8, inner->GetSize().y / 2));
    ClickOn(inner, wxPoint(8, inner->GetSize().y / 2));
    EXPECT_EQ(clicks, (std::vector<std::pair<int, bool>>{{501, true}, {501, false}}));
    box->SetValue(true);  // no event for a change made by code
    // An event sent by mistake could still be waiting, so the loop runs before the count is
    // compared.
    guitest::Settle();
    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_TRUE(box->IsChecked());
}

TEST_F(ChoiceControlsTest, RadioButtonPanelsAreEachAGroupOfTheirOwn) {
    gui::IRadioButton* first = gui::IRadioButton::Create(panel, 601, "not shown");
    gui::IRadioButton* second = gui::IRadioButton::Create(panel, 602, "not shown");
    sizer->Add(first);
    sizer->Add(second);
    std::vector<int> selected;
    panel->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent& e) { selected.push_back(e.GetId()); });
    ShowFrame();
    auto* inner = dynamic_cast<wxRadioButton*>(first->FindWindow("radioButton"));
    ASSERT_NE(inner, nullptr);
    // The label handed to Create is dropped: the inner button has none.
    EXPECT_TRUE(inner->GetLabel().empty());
    ClickOn(first->FindWindow("radioButton"));
    ClickOn(second->FindWindow("radioButton"));
    // One event for each click, under the panel's own id; selecting the second sends nothing for
    // the first.
    EXPECT_EQ(selected, (std::vector<int>{601, 602}));
    EXPECT_TRUE(first->GetValue());  // both selected: the owner clears the other itself
    EXPECT_TRUE(second->GetValue());
}

TEST_F(ChoiceControlsTest, ARadioButtonPanelStartsUnselectedAndCanBeCleared) {
    gui::IRadioButton* button = gui::IRadioButton::Create(panel, 603, "not shown");
    sizer->Add(button);
    ShowFrame();
    // A GTK radio button alone in its group starts active and cannot be switched off by a click,
    // so neither this start nor the clearing below comes from GTK by itself.
    EXPECT_FALSE(button->GetValue());
    ClickOn(button->FindWindow("radioButton"));
    EXPECT_TRUE(button->GetValue());
    button->SetValue(false);
    EXPECT_FALSE(button->GetValue());
    button->SetValue(true);
    EXPECT_TRUE(button->GetValue());
}

class StaticBitmapExTest : public FrameTest {};

TEST_F(StaticBitmapExTest, FollowsThePointerAndReportsClicksUntilDisabled) {
    auto* picture = new wxStaticBitmapEx(panel, 777, Image(L"favorite_n.png"));
    sizer->Add(picture, 0, wxALL, 10);
    std::vector<int> clicks;
    picture->ConnectClicked([&](int id) { clicks.push_back(id); });
    ShowFrame();
    // The colours by which the pictures are told apart: `normal` stands for "favorite_n.png",
    // `hover` for "favorite_o.png" and `pressed` for "favorite_p.png".
    const wxColour hover(0x2f, 0x80, 0xed), pressed(0x1c, 0x4e, 0x80), normal(0x4a, 0x6b, 0x8a);
    // Polls for up to two seconds, since a new image reaches the screen only with a later repaint;
    // it gives false only once that time has run out.
    const auto shows = [&](const wxColour& c) {
        return PumpUntil([&] { return guitest::ShowsColour(picture, c); }, std::chrono::seconds(2));
    };
    ClickOn(picture);  // no hover or pressed images: the normal one stays
    EXPECT_EQ(clicks, std::vector<int>{777});
    EXPECT_TRUE(shows(normal));

    picture->SetHoverBitmap(Image(L"favorite_o.png"));
    picture->SetPressedBitmap(Image(L"favorite_p.png"));
    // The click left the pointer on the picture. Moving off and back makes it enter again, now
    // that a hover image is set.
    MoveAway();
    MoveTo(picture);
    EXPECT_TRUE(shows(hover));
    // The simulator's press reaches a generic window only with the release, so the press is
    // handed to the control directly.
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(picture);
    picture->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(shows(pressed));
    ClickOn(picture);
    // The pointer still rests on the picture, yet a finished click leaves the normal image, not
    // the hover one. The count goes from one to two, so the press handed over above was not
    // reported as a click of its own.
    EXPECT_TRUE(shows(normal));
    EXPECT_EQ(clicks.size(), 2u);

    picture->SetDisabled(true);  // no disabled image: the picture stays, the pointer does nothing
    ClickOn(picture);
    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_TRUE(shows(normal));
    picture->SetDisabledBitmap(Image(L"favorite_d.png"));
    EXPECT_TRUE(shows(wxColour(0xb4, 0xbc, 0xc4)));
    picture->SetDisabled(false);
    EXPECT_TRUE(shows(normal));
}

class StaticTextExTest : public FrameTest {};

TEST_F(StaticTextExTest, CutsTheTextToTheWidthAndRestoresItWhenWide) {
    const wxString text = "Conference room on the third floor";
    auto* label = new wxStaticTextEx(panel, wxID_ANY, text);
    sizer->Add(label);
    ShowFrame();
    // The best width is the text's own width plus two pixels.
    EXPECT_EQ(label->GetBestSize().x, label->GetTextExtent(text).x + 2);
    label->SetSize(wxSize(80, label->GetSize().y));
    ASSERT_TRUE(PumpUntil([&] { return label->GetShownText().EndsWith("..."); }));
    // Without its last three characters, the dots, the shown text must be a true beginning of the
    // full one: "Confer..." would leave "Confer".
    EXPECT_TRUE(text.StartsWith(label->GetShownText().Left(label->GetShownText().length() - 3)));
    // While the text is cut, the tooltip holds all of it. It is an ASSERT because the next line
    // goes through the pointer.
    ASSERT_NE(label->GetToolTip(), nullptr);
    EXPECT_EQ(label->GetToolTip()->GetTip(), text);
    const wxString cut = label->GetShownText();
    label->SetSize(wxSize(80, label->GetSize().y + 10));  // only the height: the cut stays
    guitest::Settle();
    EXPECT_EQ(label->GetShownText(), cut);
    label->SetSize(wxSize(600, label->GetSize().y));
    ASSERT_TRUE(PumpUntil([&] { return label->GetShownText() == text; }));
    // With the whole text visible the tooltip object stays but its tip is empty, so the pointer is
    // still valid here.
    EXPECT_TRUE(label->GetToolTip()->GetTip().empty());
    label->SetSize(wxSize(3, label->GetSize().y));  // not even one letter and "..." fit
    ASSERT_TRUE(PumpUntil([&] { return label->GetShownText() == text; }));
}

// It paints itself in the colours it is given, and neither loads a GTK style of its own: the
// toolkit's style of the text keeps the theme's colours.
TEST_F(StaticTextExTest, PaintsItsColoursWithoutAStyleOfItsOwn) {
    auto* label = new wxStaticTextEx(panel, wxID_ANY, "Ringing");
    const wxColour ink(200, 0, 0);
    label->SetForegroundColour(ink);
    sizer->Add(label);
    ShowFrame();
    GdkRGBA styled;
    gtk_style_context_get_color(gtk_widget_get_style_context(label->GetHandle()),
                                GTK_STATE_FLAG_NORMAL, &styled);
    // GDK gives each channel as a fraction from 0 to 1; adding 0.5 before the cast rounds to the
    // nearest byte, so 0.784 becomes 199.92 + 0.5 and then 200.
    EXPECT_NE(wxColour(static_cast<unsigned char>(styled.red * 255 + 0.5),
                       static_cast<unsigned char>(styled.green * 255 + 0.5),
                       static_cast<unsigned char>(styled.blue * 255 + 0.5)),
              ink);
    EXPECT_EQ(label->GetForegroundColour(), ink);
    EXPECT_TRUE(PumpUntil([&] { return guitest::ShowsColour(label, ink); }));
}

TEST_F(StaticTextExTest, HighlightsRangesInTheSelectionColoursOnOneBaseline) {
    auto* label = new wxStaticTextEx(panel, wxID_ANY, "abcdefgh");
    label->SetFont(wxFont(wxFontInfo(20)));
    sizer->Add(label);
    // Both ends of a range belong to it, counted from zero: 5 to 6 covers "f" and "g", 0 to 2
    // covers "a" to "c". The later range comes first, so the order of the calls must not matter,
    // and the second call must not replace the first.
    label->SetHighlight(true, 5, 6, false);
    label->SetHighlight(true, 0, 2, false);
    ShowFrame();
    // Wider than the best size, so the text is not cut and each letter stands where its measured
    // offset says.
    label->SetSize(label->GetBestSize() + wxSize(20, 0));
    label->Refresh();
    guitest::AwaitPainted();
    const wxColour selection = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxImage shot = guitest::ScreenImage(guitest::ScreenRect(label));
    // Looks down one column of pixels, one to the right of where `before` ends. For "ab" that is
    // the start of "c". A single pixel of exactly the selection colour is enough.
    const auto highlightedAt = [&](const wxString& before) {
        wxClientDC dc(label);
        dc.SetFont(label->GetFont());
        const int x = dc.GetTextExtent(before).x + 1;
        for (int y = 0; y < shot.GetHeight(); ++y)
            if (wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)) == selection)
                return true;
        return false;
    };
    EXPECT_TRUE(highlightedAt(""));          // a
    EXPECT_TRUE(highlightedAt("ab"));        // c
    EXPECT_FALSE(highlightedAt("abcd"));     // e
    EXPECT_TRUE(highlightedAt("abcdef"));    // g
    EXPECT_FALSE(highlightedAt("abcdefg"));  // h
    // Switching off with the range 0 to 0 has to clear both highlights, not just the first letter:
    // no pixel may keep the selection colour.
    label->SetHighlight(false, 0, 0, false);
    label->Refresh();
    EXPECT_TRUE(PumpUntil([&] { return !guitest::ShowsColour(label, selection); }));
}

TEST_F(StaticTextExTest, SelectableStaticTextIsSkippedByTabUntilAllowedAndGrowsWithItsText) {
    auto* first = new wxButton(panel, wxID_ANY, "first");
    auto* text = new wxStaticTextEx2(panel, wxID_ANY, "sip:alice@example.com");
    auto* last = new wxButton(panel, wxID_ANY, "last");
    // The casts give the list a single element type, which could not be deduced from three
    // different pointer types.
    for (wxWindow* w : {static_cast<wxWindow*>(first), static_cast<wxWindow*>(text),
                        static_cast<wxWindow*>(last)})
        sizer->Add(w, 0, wxALL, 4);
    ShowFrame();
    EXPECT_TRUE(!text->IsEditable());
    first->SetFocus();
    Key(WXK_TAB);
    // Focus passes over the text, although it stands between the two buttons.
    EXPECT_EQ(wxWindow::FindFocus(), last);
    text->SetAcceptsFocusFromKeyboard(true);
    EXPECT_TRUE(text->AcceptsFocusFromKeyboard());
    guitest::Settle();
    first->SetFocus();
    Key(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), text);

    int updates = 0;
    text->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++updates; });
    const int narrow = text->GetSize().x;
    text->SetLabel("sip:alice.with.a.much.longer.address@example.com");
    // SetLabel changes the value silently, unlike wxTextCtrl's SetValue, which sends wxEVT_TEXT.
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(text->GetValue(), "sip:alice.with.a.much.longer.address@example.com");
    EXPECT_GT(text->GetSize().x, narrow);
}

// A text ending in an ellipsis that counts how often it is measured for its room.
class MeasuredText : public orlisk::StaticText {
public:
    MeasuredText(wxWindow* parent, const wxString& text)
        : orlisk::StaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                             wxST_ELLIPSIZE_END) {}
    // The label as displayed, with its dots, where GetLabel would give the full text.
    wxString Shown() const { return WXGetVisibleLabel(); }
    // Mutable because the override that counts is const.
    mutable int measured = 0;

protected:
    // Counts and then leaves the work to the base class, so the text shown is the real one. The
    // count relies on the control measuring through this virtual method.
    wxString GetEllipsizedLabel() const override {
        ++measured;
        return orlisk::StaticText::GetEllipsizedLabel();
    }
};

class StaticTextTest : public FrameTest {};

// Every layout of a row sets the sizes of its texts, mostly to the ones they have: a shortened
// text is measured again only when its text, its font or its room changed.
TEST_F(StaticTextTest, AShortenedTextIsMeasuredAgainOnlyWhenWhatItShowsMayChange) {
    auto* text = new MeasuredText(panel, "Conference room on the third floor");
    ShowFrame();
    // The text is not in the sizer, so a layout does not resize it between the steps; its room is
    // what the test sets.
    const int height = text->GetBestSize().y;
    text->SetSize(wxSize(120, height));
    ASSERT_TRUE(text->Shown().EndsWith("...")) << text->Shown();

    struct Step {
        const char* what;
        std::function<void()> change;
        bool measured;
    };
    wxFont larger = text->GetFont();
    larger.SetPointSize(larger.GetPointSize() + 4);
    // The steps build on each other: the width stays 180 from the third one on, and the last
    // repeats the size the font step ended with, so it must not measure.
    const std::vector<Step> steps = {
        {"the same room again", [&] { text->SetSize(wxSize(120, height)); }, false},
        {"a moved text", [&] { text->SetSize(5, 5, 120, height); }, false},
        {"a wider room", [&] { text->SetSize(wxSize(180, height)); }, true},
        {"a new text", [&] { text->SetLabel("Meeting room by the stairs, ground floor"); }, true},
        {"a larger font",
         [&] {
             // A static text may resize itself to a new font, so the width of 180 is set again.
             text->SetFont(larger);
             text->SetSize(wxSize(180, height));
         },
         true},
        {"the same room after all that", [&] { text->SetSize(wxSize(180, height)); }, false},
    };
    for (const Step& step : steps) {
        const int before = text->measured;
        step.change();
        // Only whether it measured counts, not how often: one change may measure more than once.
        EXPECT_EQ(text->measured > before, step.measured) << step.what;
    }
    EXPECT_TRUE(text->Shown().StartsWith("Meeting")) << text->Shown();
    EXPECT_TRUE(text->Shown().EndsWith("...")) << text->Shown();
}

class AccessibleStaticsTest : public FrameTest {};

TEST_F(AccessibleStaticsTest, MouseEventsOfTheStaticsReachTheParentButKeysDoNot) {
    auto* text = new orlisk::StaticText(panel, wxID_ANY, "Click the label");
    auto* picture = new orlisk::StaticBitmap(panel, wxID_ANY, Image(L"favorite_n.png"));
    sizer->Add(text, 0, wxALL, 8);
    sizer->Add(picture, 0, wxALL, 8);
    std::vector<wxObject*> clicks;
    int keys = 0;
    // wxWidgets does not pass mouse events on to the parent by itself, so these arrive only
    // because the controls forward them. The event's object must stay the control that was
    // clicked.
    panel->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& e) { clicks.push_back(e.GetEventObject()); });
    panel->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent&) { ++keys; });
    ShowFrame();
    ClickOn(text);
    ClickOn(picture);
    EXPECT_EQ(clicks, (std::vector<wxObject*>{text, picture}));
    // A static text does not take the keyboard focus, so the key event is handed straight to its
    // handler.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(text);
    text->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(keys, 0);
}

}  // namespace
