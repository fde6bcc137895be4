#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/tooltip.h>

#include "kit/frametest.h"
#include "kit/menudriver.h"
#include "toolkit/linkbutton.h"

namespace {

using guitest::FrameTest;
using guitest::MenuDriver;
using guitest::PumpUntil;

class LinkButtonTest : public FrameTest {
protected:
    gui::LinkButton* AddLink(const wxString& label) {
        before = new wxButton(panel, wxID_ANY, "before");
        sizer->Add(before, 0, wxALL, 4);
        auto* link = new gui::LinkButton(panel, label);
        sizer->Add(link, 0, wxALL, 4);
        link->ConnectClicked([this] { ++clicks; });
        link->ConnectMenuItemSelected([this](int number, const std::wstring& text) {
            selections.emplace_back(number, text);
        });
        return link;
    }

    wxButton* before = nullptr;
    int clicks = 0;
    std::vector<std::pair<int, std::wstring>> selections;
};

TEST_F(LinkButtonTest, FiresClickedWhenThereAreNoEntriesOnAClickOrEnterButNotOnSpace) {
    gui::LinkButton* link = AddLink("Hold");
    ShowFrame();
    EXPECT_EQ(link->GetName(), "LinkButton");
    EXPECT_TRUE(link->GetFont().GetUnderlined());
    ClickOn(link);
    EXPECT_EQ(clicks, 1);

    link->ConnectMenuContentRequest([] { return std::vector<gui::MenuContent>(); });
    ClickOn(link);
    EXPECT_EQ(clicks, 2);

    before->SetFocus();
    Key(WXK_TAB);
    ASSERT_EQ(wxWindow::FindFocus(), link);
    Key(WXK_RETURN);
    EXPECT_EQ(clicks, 3);
    Key(WXK_SPACE);
    EXPECT_EQ(clicks, 3);
    EXPECT_TRUE(selections.empty());
}

TEST_F(LinkButtonTest, APlainLinkAlwaysFiresClickedAndIsSkippedByTab) {
    gui::LinkButton* link = AddLink("Plain");
    auto* after = new wxButton(panel, wxID_ANY, "after");
    sizer->Add(after);
    link->SetPlain(true);
    int asked = 0;
    link->ConnectMenuContentRequest([&] {
        ++asked;
        return std::vector<gui::MenuContent>{{.text = L"never"}};
    });
    ShowFrame();
    EXPECT_FALSE(link->GetFont().GetUnderlined());
    EXPECT_FALSE(link->AcceptsFocus());
    ClickOn(link);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(asked, 0);
    before->SetFocus();
    Key(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), after);
}

TEST_F(LinkButtonTest, DropsDownTheOwnersEntriesAndReportsTheChosenOne) {
    gui::LinkButton* link = AddLink("Record");
    std::vector<gui::MenuContent> entries = {
        {.text = L"Tom & Jerry", .checkable = true, .checked = true},
        {.separator = true},
        {.text = L"Second", .image = L"favorite_n.png", .checkable = true, .checked = true},
        {.text = L"Off", .enabled = false},
    };
    link->ConnectMenuContentRequest([&] { return entries; });
    ShowFrame();

    MenuDriver driver(link, 2);  // Down, Down (over the separator), Enter: the second entry
    ClickOn(link);
    ASSERT_TRUE(PumpUntil([&] { return !selections.empty(); }));
    ASSERT_TRUE(driver.Opened());
    ASSERT_EQ(driver.Items().size(), 4u);
    EXPECT_EQ(driver.Items()[0].id, 6343);
    EXPECT_EQ(driver.Items()[0].label, "Tom && Jerry");  // the ampersand shows as itself
    EXPECT_EQ(driver.Items()[0].kind, wxITEM_CHECK);
    EXPECT_TRUE(driver.Items()[0].checked);
    EXPECT_EQ(driver.Items()[1].kind, wxITEM_SEPARATOR);
    EXPECT_EQ(driver.Items()[2].id, 6344);
    EXPECT_EQ(driver.Items()[2].kind, wxITEM_NORMAL);  // an image makes it a normal item
    EXPECT_TRUE(driver.Items()[2].hasBitmap);
    EXPECT_EQ(driver.Items()[3].id, 6345);
    EXPECT_FALSE(driver.Items()[3].enabled);
    EXPECT_EQ(clicks, 0);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], std::make_pair(1, std::wstring(L"Second")));

    // The first entry's text comes back with single ampersands.
    wxCommandEvent first(wxEVT_MENU, 6343);
    link->GetEventHandler()->ProcessEvent(first);
    EXPECT_EQ(selections.back(), std::make_pair(0, std::wstring(L"Tom & Jerry")));
}

TEST_F(LinkButtonTest, HandlesOnlyItsFortyOneMenuIds) {
    gui::LinkButton* link = AddLink("Many");
    std::vector<gui::MenuContent> entries(45);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].text = std::to_wstring(i);
    link->ConnectMenuContentRequest([&] { return entries; });
    ShowFrame();
    MenuDriver driver(link, 0);  // Escape: nothing chosen
    ClickOn(link);
    ASSERT_TRUE(PumpUntil([&] { return driver.Opened(); }));
    guitest::Pump(std::chrono::milliseconds(600));
    EXPECT_TRUE(selections.empty());
    for (int id : {6343 + 40, 6343 + 41}) {
        wxCommandEvent chosen(wxEVT_MENU, id);
        link->GetEventHandler()->ProcessEvent(chosen);
    }
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], std::make_pair(40, std::wstring(L"40")));
}

TEST_F(LinkButtonTest, CutsALongLabelWithAnEllipsisAndShowsTheWholeAsTooltip) {
    gui::LinkButton* link = AddLink("A rather long label for a link");
    ShowFrame();
    link->SetSize(wxSize(60, link->GetSize().y));
    link->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return link->GetDisplayText().EndsWith("..."); }));
    EXPECT_TRUE(
        wxString("A rather long label for a link")
            .StartsWith(link->GetDisplayText().BeforeLast('.').BeforeLast('.').BeforeLast('.')));
    ASSERT_NE(link->GetToolTip(), nullptr);
    EXPECT_EQ(link->GetToolTip()->GetTip(), "A rather long label for a link");
    link->SetSize(wxSize(600, link->GetSize().y));
    link->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return !link->GetDisplayText().EndsWith("..."); }));
    EXPECT_EQ(link->GetDisplayText(), "A rather long label for a link");
    EXPECT_TRUE(!link->GetToolTip() || link->GetToolTip()->GetTip().empty());
}

TEST_F(LinkButtonTest, PaintsInTheSkinColoursOfItsState) {
    SetSkinColour(L"linkbutton-normal", L"#D01010");
    SetSkinColour(L"linkbutton-hover", L"#1010D0");
    SetSkinColour(L"linkbutton-disabled", L"#10A010");
    gui::LinkButton* link = AddLink("Coloured link text");
    link->SetFont(wxFont(wxFontInfo(16).Bold()));
    ShowFrame();
    const auto shows = [&](const wxColour& colour) {
        return PumpUntil([&] { return guitest::ShowsColour(link, colour); },
                         std::chrono::seconds(3));
    };
    EXPECT_TRUE(shows(wxColour(0xD0, 0x10, 0x10)));
    MoveTo(link);
    EXPECT_TRUE(shows(wxColour(0x10, 0x10, 0xD0)));
    link->Disable();
    EXPECT_TRUE(shows(wxColour(0x10, 0xA0, 0x10)));
    link->Enable();  // the normal colour, even with the pointer over it
    EXPECT_TRUE(shows(wxColour(0xD0, 0x10, 0x10)));
    EXPECT_FALSE(guitest::ShowsColour(link, wxColour(0x10, 0x10, 0xD0)));
}

TEST_F(LinkButtonTest, TabArrivingAtTheLinkGoesToItsTabSlotWhenOneIsConnected) {
    gui::LinkButton* link = AddLink("Tabbed");
    ShowFrame();
    wxNavigationKeyEvent unhandled;
    unhandled.SetFromTab(true);
    link->GetEventHandler()->ProcessEvent(unhandled);
    EXPECT_TRUE(unhandled.GetSkipped());  // default navigation goes on

    std::vector<bool> forwards;
    link->ConnectTabNavigation(
        [&](wxNavigationKeyEvent&, bool forward) { forwards.push_back(forward); });
    wxNavigationKeyEvent backward;
    backward.SetFromTab(true);
    backward.SetDirection(false);
    link->GetEventHandler()->ProcessEvent(backward);
    EXPECT_FALSE(backward.GetSkipped());
    EXPECT_EQ(forwards, std::vector<bool>{false});
}

}  // namespace
