/*
 * Builds an options dialog out of small counting pages and checks which page, bar item and
 * headline are current after adding, selecting and clicking. The fixture creates the dialog
 * unshown, the tests add pages to it and then show it where they need it on screen. Pages record
 * the Apply and Help calls that reach them, while the fixture records the id of each choice event.
 * Two tests go further: one compares the item's image with the pixels on the screen, one fills the
 * bar to its limit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "toolkit/outbar.h"
#include "toolkit/outbardialog.h"
#include "toolkit/outbaritem.h"
#include "toolkit/outbarpanel.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;

// A page that counts what the dialog tells it.
class CountingPage : public wxOutbarPanel {
public:
    explicit CountingPage(wxWindow* parent) : wxOutbarPanel(parent, wxID_ANY) {}
    void Apply() override { ++applied; }
    void ShowHelp() override { ++helped; }
    int applied = 0;
    int helped = 0;
};

// A plain 48 by 48 square, the size the image test also uses for an item's picture.
wxBitmap Icon() {
    wxImage image(48, 48);
    image.SetRGB(wxRect(0, 0, 48, 48), 0x2f, 0x80, 0xed);
    return wxBitmap(image);
}

class OutbarDialogTest : public guitest::FrameTest {
protected:
    // Leaves the dialog hidden so that pages can be added before ShowDialog(). The handler skips
    // the event after noting its id, so other handlers still get it.
    void Open(long buttons) {
        ShowFrame();
        dialog = new wxOutbarDialog(frame, wxID_ANY, "Options", wxDEFAULT_DIALOG_STYLE, 0, buttons);
        dialog->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
            chosen.push_back(event.GetId());
            event.Skip();
        });
    }
    // The page is created as a child of the dialog, as AddPage() is given it. Without a headline
    // of its own, a page shows its label as the headline once it is selected.
    CountingPage* Add(const wxString& label, const wxString* headline = nullptr) {
        auto* page = new CountingPage(dialog);
        EXPECT_TRUE(dialog->AddPage(Icon(), label, page, headline));
        return page;
    }
    // FindWindow() with a string searches by window name, so this relies on an item being named
    // after its label. An unknown label gives null, which the cast passes on; the test of the page
    // limit uses that.
    wxOutBarItem* ItemLabelled(const wxString& label) {
        return dynamic_cast<wxOutBarItem*>(dialog->GetBar()->FindWindow(label));
    }
    void ShowDialog() {
        dialog->Show();
        guitest::WaitShown(dialog);
    }
    // The dialog goes before the fixture's own clean-up, and its pages go with it as its children.
    // It is still null if a test stopped before Open() made it.
    void TearDown() override {
        if (dialog != nullptr) dialog->Destroy();
        FrameTest::TearDown();
    }

    wxOutbarDialog* dialog = nullptr;
    std::vector<int> chosen;
};

TEST_F(OutbarDialogTest, TheLastPageAddedIsSelectedAndShownWhileTheHeadlineWaits) {
    Open(0);
    CountingPage* a = Add("Alpha");
    const wxString headline = "Beta settings";
    CountingPage* b = Add("Beta", &headline);
    CountingPage* c = Add("Gamma");
    ShowDialog();
    EXPECT_EQ(dialog->GetPageCount(), 3);
    EXPECT_EQ(dialog->GetCurrentPage(), 2);
    EXPECT_FALSE(a->IsShown());
    EXPECT_FALSE(b->IsShown());
    EXPECT_TRUE(c->IsShown());
    EXPECT_EQ(dialog->GetBar()->GetSelectedItem(), ItemLabelled("Gamma"));
    // Item ids count up from 6000 in the order of adding, so the third page has 6002.
    EXPECT_EQ(dialog->GetBar()->GetSelectedItem()->GetId(), 6002);
    // Adding pages selects the last one but leaves the headline's initial text alone, even though
    // Beta brought a headline. The text changes with the SelectPage() call below.
    EXPECT_EQ(dialog->GetHeadline()->GetLabel(), "Headline");
    EXPECT_GE(c->GetSize().x, 490);
    EXPECT_GE(c->GetSize().y, 280);
    // Only OK and Cancel without flags.
    EXPECT_NE(dialog->FindWindow(wxID_OK), nullptr);
    EXPECT_NE(dialog->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_EQ(dialog->FindWindow(wxID_APPLY), nullptr);
    EXPECT_EQ(dialog->FindWindow(wxID_HELP), nullptr);

    // Page numbers start at 0 in the order of adding, so 1 is Beta.
    dialog->SelectPage(1);
    EXPECT_EQ(dialog->GetHeadline()->GetLabel(), "Beta settings");
    EXPECT_TRUE(b->IsShown());
    EXPECT_FALSE(c->IsShown());
    dialog->SelectPageByLabel("Alpha");
    EXPECT_EQ(dialog->GetHeadline()->GetLabel(), "Alpha");  // the label stands in
    EXPECT_TRUE(a->IsShown());
    EXPECT_EQ(dialog->GetBar()->GetSelectedItem(), ItemLabelled("Alpha"));
    // No page has this label yet: an unknown label leaves page and item as they are.
    dialog->SelectPageByLabel("Delta");
    EXPECT_EQ(dialog->GetCurrentPage(), 0);
    EXPECT_EQ(dialog->GetBar()->GetSelectedItem(), ItemLabelled("Alpha"));

    // A page added while an earlier one is shown replaces it on screen.
    CountingPage* d = Add("Delta");
    EXPECT_FALSE(a->IsShown());
    EXPECT_TRUE(d->IsShown());
}

TEST_F(OutbarDialogTest, ClickingAnItemShowsItsPageAndASelectedItemIgnoresClicks) {
    Open(0);
    CountingPage* a = Add("Alpha");
    CountingPage* b = Add("Beta");
    ShowDialog();
    // Beta was added last and is selected, so clicking Alpha is a real change and sends one choice
    // event, with the id 6000 of the first item.
    ClickOn(ItemLabelled("Alpha"));
    PumpUntil([a] { return a->IsShown(); });
    EXPECT_TRUE(a->IsShown());
    EXPECT_FALSE(b->IsShown());
    EXPECT_EQ(dialog->GetHeadline()->GetLabel(), "Alpha");
    EXPECT_TRUE(ItemLabelled("Alpha")->IsSelected());
    EXPECT_FALSE(ItemLabelled("Beta")->IsSelected());
    EXPECT_EQ(chosen, std::vector<int>{6000});
    // The selected item is painted in the skin's selection colour, the other on white.
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::ShowsColour(ItemLabelled("Alpha"), wxColour(169, 209, 255), 2));
    EXPECT_FALSE(guitest::ShowsColour(ItemLabelled("Beta"), wxColour(169, 209, 255), 2));

    // The list still holds the single entry of the first click: clicking the selected item sends
    // no further event.
    ClickOn(ItemLabelled("Alpha"));
    EXPECT_EQ(chosen, std::vector<int>{6000});
}

// On a screen scaled by two an image marked with that scale keeps every one of its pixels: a
// checkerboard of single pixels shows as one, not as a plain-size picture enlarged.
TEST_F(OutbarDialogTest, AnItemDrawsItsImageWithEveryPixelOfTheScreensScale) {
    Open(0);
    // At a scale of 2 the picture below is 96 pixels a side, at 1 it is 48; either way it covers
    // 48 by 48 units in the item.
    const int scale = static_cast<int>(dialog->GetContentScaleFactor());
    const int side = 48 * scale;
    wxImage board(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const unsigned char shade = (x + y) % 2 == 0 ? 0 : 255;
            board.SetRGB(x, y, shade, shade, shade);
        }
    // The scale handed to the bitmap marks its pixels as screen pixels. Without it a 96 pixel
    // board would count as an image 96 units wide.
    EXPECT_TRUE(
        dialog->AddPage(wxBitmap(board, -1, scale), "Board", new CountingPage(dialog), nullptr));
    ShowDialog();
    const wxWindow* item = ItemLabelled("Board");
    // The image stands at (10, 2) in the item; inside it (a screen pixel in from each edge, where
    // rounding may place the window) every pixel differs from its right neighbour.
    const auto checkered = [item, scale, side] {
        const wxImage screen = guitest::ScreenPixelsOf(item);
        // In screen pixels: at a scale of 2 the area starts at (22, 6) and is 92 a side, at 1 it
        // starts at (11, 3) and is 46 a side.
        const wxRect inside(10 * scale + scale, 2 * scale + scale, side - 2 * scale,
                            side - 2 * scale);
        // Reading a pixel outside the image is not allowed, so a grab that does not cover the area
        // counts as not ready and is tried again.
        if (!wxRect(screen.GetSize()).Contains(inside)) return false;
        // GetRight() is the last column inside, so x stops one short of it to keep x + 1 in the
        // area. True neighbours are 0 and 255 and differ by 255; in a board enlarged from half the
        // size, equal pixels stand side by side and differ by 0.
        for (int y = inside.GetTop(); y <= inside.GetBottom(); ++y)
            for (int x = inside.GetLeft(); x < inside.GetRight(); ++x)
                if (std::abs(screen.GetRed(x, y) - screen.GetRed(x + 1, y)) < 128) return false;
        return true;
    };
    EXPECT_TRUE(PumpUntil(checkered));
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "outbar-item-image.png"));
}

TEST_F(OutbarDialogTest, HoldsSixteenPagesAndScrollsSeventyPixelsAnItem) {
    Open(0);
    for (int i = 0; i < 16; ++i) Add(wxString::Format("P%d", i));
    // The seventeenth page is refused, and count, selection and bar stay as they were. Being a
    // child window of the dialog already, it is destroyed by the test itself.
    auto* extra = new CountingPage(dialog);
    EXPECT_FALSE(dialog->AddPage(Icon(), "P16", extra, nullptr));
    EXPECT_EQ(dialog->GetPageCount(), 16);
    EXPECT_EQ(dialog->GetCurrentPage(), 15);
    EXPECT_EQ(dialog->GetBar()->GetItemCount(), 16);
    // Sixteen items at 70 pixels each: 16 * 70 = 1120.
    EXPECT_EQ(dialog->GetBar()->GetVirtualSize().y, 1120);
    EXPECT_EQ(ItemLabelled("P16"), nullptr);
    extra->Destroy();
}

TEST_F(OutbarDialogTest, ApplyAndHelpGoToTheShownPageOnly) {
    Open(wxOutbarDialog::kHelpButton | wxOutbarDialog::kApplyButton);
    CountingPage* a = Add("Alpha");
    CountingPage* b = Add("Beta");
    ShowDialog();
    ClickOn(dialog->FindWindow(wxID_APPLY));
    ClickOn(dialog->FindWindow(wxID_HELP));
    // Help was clicked after Apply, so waiting for the later of the two calls covers both.
    PumpUntil([b] { return b->helped == 1; });
    EXPECT_EQ(b->applied, 1);
    EXPECT_EQ(b->helped, 1);
    EXPECT_EQ(a->applied, 0);
    EXPECT_EQ(a->helped, 0);
    // Apply now has to reach Alpha, while Beta's count stays at the 1 it had.
    dialog->SelectPage(0);
    ClickOn(dialog->FindWindow(wxID_APPLY));
    PumpUntil([a] { return a->applied == 1; });
    EXPECT_EQ(a->applied, 1);
    EXPECT_EQ(b->applied, 1);
}

}  // namespace
