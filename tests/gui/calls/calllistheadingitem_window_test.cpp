// The headings of the call list under Xvfb: the brand bar with its text, read from the screen.
#include <gtest/gtest.h>

#include <chrono>

#include <wx/button.h>

#include "calls/calllistheadingitem.h"
#include "kit/frametest.h"
#include "kit/simplelist.h"
#include "toolkit/guiservices.h"

namespace {

using namespace std::chrono_literals;

class CallListHeadingTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        list = new guitest::SimpleList(panel);
        sizer->Add(list, 1, wxEXPAND);
    }
    gui::CallListHeadingItem* AddHeading(const std::wstring& text) {
        auto* heading =
            new gui::CallListHeadingItem(list, list, gui::CallListItem::kLocalHeading, text);
        list->AddItem(heading);
        return heading;
    }
    // A pixel of the bar right of its text, away from the separator's edge lines.
    wxColour BarColour(const gui::CallListHeadingItem* heading) const {
        const wxRect rect = guitest::ScreenRect(heading);
        return guitest::ScreenPixel(wxPoint(rect.GetRight() - 10, rect.y + rect.height / 2));
    }

    guitest::SimpleList* list = nullptr;
};

// Without skin colours: the brand blue bar, white text, as tall as the separator image.
TEST_F(CallListHeadingTest, TheBarIsBrandBlueWithWhiteText) {
    gui::CallListHeadingItem* heading = AddHeading(L"Local calls");
    ShowFrame();
    guitest::AwaitPainted();
    const wxBitmap& separator =
        gui::GetResourceLoader().GetBitmap(L"list_separator_bg.png", wxBITMAP_TYPE_PNG);
    EXPECT_EQ(heading->GetMinSize().y, separator.GetHeight());
    EXPECT_EQ(heading->GetSize().y, separator.GetHeight());
    EXPECT_EQ(BarColour(heading), wxColour(0, 114, 188));
    EXPECT_TRUE(guitest::ShowsColour(heading, wxColour(255, 255, 255), 40));
    EXPECT_EQ(heading->GetKind(), gui::CallListItem::kLocalHeading);
    EXPECT_EQ(heading->GetChannel(), nullptr);
}

// The skin's colours replace both defaults.
TEST_F(CallListHeadingTest, TheSkinColoursTheBarAndItsText) {
    SetSkinColour(L"branding-main", L"#208040");
    SetSkinColour(L"calllistheadingitem-text", L"#ffff00");
    gui::CallListHeadingItem* heading = AddHeading(L"Remote calls");
    ShowFrame();
    guitest::AwaitPainted();
    EXPECT_EQ(BarColour(heading), wxColour(0x20, 0x80, 0x40));
    EXPECT_TRUE(guitest::ShowsColour(heading, wxColour(255, 255, 0), 40));
    EXPECT_FALSE(guitest::ShowsColour(heading, wxColour(255, 255, 255), 8));
}

// Keyboard moves pass over a heading: Tab from the control before the list never lands on it.
TEST_F(CallListHeadingTest, TheKeyboardPassesOverAHeading) {
    auto* before = new wxButton(panel, wxID_ANY, "before");
    sizer->Prepend(before, 0, wxALL, 4);
    gui::CallListHeadingItem* heading = AddHeading(L"Local calls");
    list->AddItem(new guitest::LabelRow(list, "a call"));
    ShowFrame();
    EXPECT_FALSE(heading->AcceptsFocus());
    EXPECT_FALSE(heading->AcceptsFocusFromKeyboard());
    Focus(before);
    ASSERT_EQ(wxWindow::FindFocus(), before);
    Key(WXK_TAB);
    EXPECT_NE(wxWindow::FindFocus(), before);
    EXPECT_NE(wxWindow::FindFocus(), heading);
}

}  // namespace
