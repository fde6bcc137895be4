/*
 * Runs the tab control in a real window, through the services kit that stands in for the program.
 * The fixture builds a frame holding three pages, two with images and one without, and records
 * each selection change the pages announce. The tests then select, flash, add and remove pages and
 * compare the image index a tab carries with the indexes its key has in the image list. Two tests
 * go down to pixels, one on the bitmaps in the list and one on the screen itself. Selection and
 * painting need the event loop, so many checks come only after it has been pumped.
 */
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "views/itabcontrolimagelist.h"
#include "views/tabcontrol.h"
#include "views/tabcontrolimagelist.h"
#include "views/tabimagecontroller.h"
#include "views/tabpage.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;

// GoogleTest builds a new fixture for each test, so recorded selections and added images do not
// carry over. Each test starts with Contacts at index 0 and selected, Calls at 1 and Log at 2.
class TabControlTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 40), wxSize(600, 400));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        frame->SetSizer(sizer);
        owner = new gui::AbstractPanel(frame, sizer, wxVERTICAL, wxBOTH);
        tabs = new gui::TabControl(owner);
        contacts = AddPage(L"Contacts", L"CONTACTS_TAB_PAGE", L"favorite_d.png", L"favorite_n.png");
        calls = AddPage(L"Calls", L"CALLS_TAB", L"transfer_d.png", L"transfer_n.png");
        // Empty image names leave this key without images, which gives the tests a page whose
        // indexes are -1.
        log = AddPage(L"Log", L"LOG_TAB_PAGE", L"", L"");
        frame->Layout();
        frame->Show();
        guitest::WaitShown(frame);
    }
    void TearDown() override {
        // Destroy() only schedules the deletion of a top-level window, so the loop has to run
        // until the list of them is empty. This happens before the fixture's members go, while the
        // services are still registered for the windows being torn down.
        frame->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    gui::TabPage* AddPage(const std::wstring& title, const std::wstring& key,
                          const std::wstring& normal, const std::wstring& selected) {
        // Constructing the page with the notebook as its parent is enough to add it; there is no
        // separate call.
        auto* page =
            new gui::TabPage(tabs, title, wxVERTICAL, key, normal, selected, wxBITMAP_TYPE_PNG);
        // Connected after construction, so anything a page announces while it is being built is
        // not recorded. The scoped connections in `events` end with the fixture, because the
        // handler writes to its members.
        events.emplace_back(page->ConnectSelectionChanged(
            [this](gui::TabPage* p, bool on) { selections.emplace_back(p, on); }));
        return page;
    }
    // Reads the index the tab carries now, while Selected() and Normal() look up what the page's
    // key has in the list. Comparing the two tells which state a tab shows.
    int Image(gui::TabPage* page) { return tabs->GetPageImage(tabs->IndexOfPage(page)); }
    int Selected(gui::TabPage* page) {
        return tabs->GetTabImages()->GetSelectedImage(page->GetImageKey());
    }
    int Normal(gui::TabPage* page) {
        return tabs->GetTabImages()->GetNormalImage(page->GetImageKey());
    }

    // Registers itself as the view services when constructed, so it is in place before SetUp()
    // makes the first window.
    viewtest::TestViewServices services;
    wxFrame* frame = nullptr;
    gui::AbstractPanel* owner = nullptr;
    gui::TabControl* tabs = nullptr;
    gui::TabPage *contacts = nullptr, *calls = nullptr, *log = nullptr;
    std::vector<boost::signals2::scoped_connection> events;
    std::vector<std::pair<gui::TabPage*, bool>> selections;
};

TEST_F(TabControlTest, EachTabShowsTheImageOfItsState) {
    EXPECT_EQ(tabs->GetName(), "notebook");
    EXPECT_EQ(tabs->GetPageCount(), 3u);
    EXPECT_EQ(tabs->GetCurrentTabPage(), contacts);
    EXPECT_NE(Selected(contacts), Normal(contacts));
    EXPECT_EQ(Image(contacts), Selected(contacts));
    EXPECT_EQ(Image(calls), Normal(calls));
    // A page without images keeps the tab without one.
    EXPECT_EQ(Normal(log), -1);
    EXPECT_EQ(Image(log), -1);

    tabs->SelectPage(calls);
    guitest::Settle();
    EXPECT_EQ(tabs->GetCurrentTabPage(), calls);
    EXPECT_EQ(Image(calls), Selected(calls));
    EXPECT_EQ(Image(contacts), Normal(contacts));
    // The page being left hears of it before the page being entered.
    EXPECT_EQ(selections,
              (std::vector<std::pair<gui::TabPage*, bool>>{{contacts, false}, {calls, true}}));
    EXPECT_FALSE(contacts->IsShown());
    EXPECT_TRUE(calls->IsShown());
}

TEST_F(TabControlTest, ABlinkingTabStopsWhenItsPageIsSelected) {
    tabs->FlashTab(calls);
    // Fetched once and kept, so that the same controller can be asked again after the selection
    // has moved.
    auto controller = calls->GetImageController();
    EXPECT_TRUE(controller->IsFlashing());
    // The first tick shows the selected image, the next the normal one.
    ASSERT_TRUE(
        PumpUntil([&] { return Image(calls) == Selected(calls); }, std::chrono::milliseconds(900)));
    ASSERT_TRUE(
        PumpUntil([&] { return Image(calls) == Normal(calls); }, std::chrono::milliseconds(900)));
    // Leaving another page does not stop it.
    tabs->SelectPage(log);
    guitest::Settle();
    EXPECT_TRUE(controller->IsFlashing());

    tabs->SelectPage(calls);
    Pump(std::chrono::milliseconds(50));
    EXPECT_FALSE(controller->IsFlashing());
    // Longer than the 900 ms allowed for a tick above, so a timer still running would have had
    // time to change the image back.
    Pump(std::chrono::milliseconds(1200));
    EXPECT_EQ(Image(calls), Selected(calls));
}

TEST_F(TabControlTest, TheDeselectActionRunsOnceAtTheNextDeselection) {
    int runs = 0;
    // Leaving Contacts the first time runs the action and uses it up. Contacts is then selected
    // and left again, and the count stays at 1.
    contacts->SetDeselectAction([&runs] { ++runs; });
    tabs->SelectPage(calls);
    tabs->SelectPage(contacts);
    tabs->SelectPage(calls);
    guitest::Settle();
    EXPECT_EQ(runs, 1);
}

TEST_F(TabControlTest, APageLeftKeepsItsTabAndCanBeSelectedAgain) {
    // Starts from Contacts and ends on Calls, so Calls is entered twice, the second time after it
    // has been left.
    for (gui::TabPage* page : {calls, log, contacts, calls}) {
        tabs->SelectPage(page);
        guitest::Settle();
        EXPECT_EQ(tabs->GetCurrentTabPage(), page) << page->GetName();
    }
    EXPECT_FALSE(contacts->IsShownOnScreen());
    EXPECT_TRUE(calls->IsShownOnScreen());
}

TEST_F(TabControlTest, PagesStayInStepWithTheNotebook) {
    // Valid indexes are 0 to 2, so 3 is the first one past the end; both calls must refuse and
    // leave the count alone.
    EXPECT_FALSE(tabs->DeletePage(3));
    EXPECT_FALSE(tabs->RemovePage(7));
    EXPECT_EQ(tabs->GetPageCount(), 3u);
    // A child of the frame that is not in the notebook: selecting it changes nothing and its index
    // is the not-found value. Being on the stack, it leaves the frame before TearDown() destroys
    // that.
    wxPanel stranger(frame);
    tabs->SelectPage(&stranger);
    EXPECT_EQ(tabs->GetCurrentTabPage(), contacts);
    EXPECT_EQ(tabs->IndexOfPage(&stranger), static_cast<size_t>(-1));

    // A window added past the pages is shown by the notebook but no page hears of it.
    auto* extra = new wxPanel(tabs);
    tabs->AddPage(extra, "extra");
    // Drops what was recorded so far, so that only the move to index 3, the extra window, is
    // compared.
    selections.clear();
    tabs->SetSelection(3);
    guitest::Settle();
    EXPECT_EQ(selections, (std::vector<std::pair<gui::TabPage*, bool>>{{contacts, false}}));
    EXPECT_EQ(tabs->GetCurrentTabPage(), nullptr);

    // Removing Calls takes it out of the notebook but keeps its window, and Log moves from index 2
    // to 1. Deleting index 0 below also destroys Contacts, and Log moves on to 0.
    EXPECT_TRUE(tabs->RemovePage(1));
    EXPECT_EQ(tabs->IndexOfPage(log), 1u);
    tabs->SelectPage(log);
    EXPECT_EQ(tabs->GetCurrentTabPage(), log);
    EXPECT_TRUE(tabs->DeletePage(0));
    EXPECT_EQ(tabs->IndexOfPage(log), 0u);
    // RemovePage() left this window alive, so the test has to destroy it.
    calls->Destroy();
}

TEST_F(TabControlTest, ImagesAddedTwiceUnderOneKeyKeepTheLaterOnes) {
    gui::ITabControlImageList* images = tabs->GetTabImages();
    const int before = Selected(contacts);
    // The new images go in behind the old ones, so a higher index shows that the key now leads to
    // the later pair.
    images->AddImages(L"CONTACTS_TAB_PAGE", L"transfer_n.png", L"transfer_d.png",
                      wxBITMAP_TYPE_PNG);
    EXPECT_GT(images->GetSelectedImage(L"CONTACTS_TAB_PAGE"), before);
    images->AddImages(L"NEW", L"", L"transfer_d.png", wxBITMAP_TYPE_PNG);
    EXPECT_EQ(images->GetNormalImage(L"NEW"), -1);
}

// The tab images are drawn at several sizes; each keeps its whole drawing in the 14 x 14 list
// (28 x 28 for a screen scaled by two), so the margin it has on the right and at the bottom stays
// clear instead of being cut through.
TEST_F(TabControlTest, TabImagesOfAnySizeShowWhole) {
    // The cast reaches the bitmaps themselves through GetImages(); the other tests need only
    // indexes.
    auto* images = dynamic_cast<gui::TabControlImageList*>(tabs->GetTabImages());
    ASSERT_NE(images, nullptr);
    for (const wchar_t* name :
         {L"chat_tab.png", L"kolvex_inactive.png", L"contact_tab.png", L"call_tab.png"}) {
        images->AddImages(name, name, name, wxBITMAP_TYPE_PNG);
        const int index = images->GetNormalImage(name);
        // The image just added must be the last in the list, so the checks below look at this
        // drawing and not an earlier one.
        ASSERT_EQ(index, static_cast<int>(images->GetImages().size()) - 1);
        EXPECT_EQ(images->GetImages()[index].GetDefaultSize(), wxSize(14, 14));
        for (int scale : {1, 2}) {
            SCOPED_TRACE(wxString(name) << " at " << scale);
            const int side = 14 * scale;
            const wxImage image =
                images->GetImages()[index].GetBitmap(wxSize(side, side)).ConvertToImage();
            ASSERT_EQ(image.GetSize(), wxSize(side, side));
            ASSERT_TRUE(image.HasAlpha());
            int drawn = 0;
            for (int at = 0; at < side; ++at) {
                // Alpha below 128 counts as clear. At scale 2 the side is 28, so column 27 and row
                // 27 are checked.
                EXPECT_LT(image.GetAlpha(side - 1, at), 128) << "last column, row " << at;
                EXPECT_LT(image.GetAlpha(at, side - 1), 128) << "last row, column " << at;
                for (int x = 0; x < side; ++x) drawn += image.GetAlpha(x, at) >= 128;
            }
            // An empty bitmap would pass the margin checks, so more than one row's worth of pixels
            // must be drawn: over 14 of 196 at scale 1.
            EXPECT_GT(drawn, side);
        }
    }
}

// The screen pixels of the place of the image on `page`'s tab, a logical pixel more on each side
// (the image may stand a screen pixel off its place).
wxImage TabImageOnScreen(gui::TabControl* tabs, wxWindow* page) {
    GtkWidget* label =
        gtk_notebook_get_tab_label(GTK_NOTEBOOK(tabs->GetHandle()), page->GetHandle());
    if (label == nullptr || !GTK_IS_CONTAINER(label)) return wxImage();
    GList* children = gtk_container_get_children(GTK_CONTAINER(label));
    GtkWidget* image = nullptr;
    for (GList* child = children; child != nullptr; child = child->next)
        if (GTK_IS_IMAGE(child->data)) image = GTK_WIDGET(child->data);
    // The caller owns the list but not the widgets in it, so only the list is freed.
    g_list_free(children);
    // An unmapped image has no place on the screen; the invalid wxImage tells the caller to try
    // again.
    if (image == nullptr || !gtk_widget_get_mapped(image)) return wxImage();
    GtkAllocation area;
    gtk_widget_get_allocation(image, &area);
    int x = 0;
    int y = 0;
    // The allocation is relative to the widget's GDK window, so that window's origin is added to
    // get a place on the screen.
    gdk_window_get_origin(gtk_widget_get_window(image), &x, &y);
    // GTK counts in logical pixels and the capture in screen pixels. A 14 x 14 image at scale 2 is
    // captured as (14 + 2) * 2 = 32 pixels a side.
    const int scale = gtk_widget_get_scale_factor(image);
    return guitest::ScreenImage(wxRect((x + area.x - 1) * scale, (y + area.y - 1) * scale,
                                       (area.width + 2) * scale, (area.height + 2) * scale));
}

// On a screen scaled by two a tab shows its image as drawn for that scale, not the plain drawing
// enlarged.
TEST_F(TabControlTest, TabImagesKeepTheScreensOwnPixels) {
    const int scale = static_cast<int>(frame->GetContentScaleFactor());
    const int side = 14 * scale;
    struct Shown {
        gui::TabPage* page;
        const wchar_t* image;
    };
    for (const Shown& shown :
         {Shown{contacts, L"favorite_n.png"}, Shown{calls, L"transfer_d.png"}}) {
        SCOPED_TRACE(shown.image);
        const wxBitmapBundle drawings =
            gui::GetResourceLoader().GetBitmapBundle(shown.image, wxBITMAP_TYPE_PNG);
        const wxImage expected = drawings.GetBitmap(drawings.GetDefaultSize() * scale)
                                     .ConvertToImage()
                                     .Scale(side, side, wxIMAGE_QUALITY_HIGH);
        // Stays -1 until a capture succeeds, so a tab that never appeared fails differently from
        // one painted wrongly.
        int unlike = -1;
        // Captures again until the tab has been painted. Up to a fiftieth of the pixels may
        // differ: 196 / 50 = 3 at scale 1, 784 / 50 = 15 at scale 2.
        PumpUntil([&] {
            const wxImage screen = TabImageOnScreen(tabs, shown.page);
            // The tab's own colour shows at the corner, outside the image.
            unlike = screen.IsOk() ? guitest::PixelsUnlike(
                                         screen, expected,
                                         wxColour(screen.GetRed(0, 0), screen.GetGreen(0, 0),
                                                  screen.GetBlue(0, 0)))
                                   : -1;
            return unlike >= 0 && unlike <= side * side / 50;
        });
        EXPECT_GE(unlike, 0);
        EXPECT_LE(unlike, side * side / 50);
    }
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "tab-images.png"));
}

TEST_F(TabControlTest, PagesSearchAndAskTheViewForContentFocus) {
    viewtest::TestView* view = new viewtest::TestView(false, false);
    // The control and its pages reach the view through the services, so it must be set before
    // focus is requested.
    services.mainView = view;
    int focused = 0;
    auto keep = view->ConnectFocusFirstContact([&focused] { ++focused; });
    tabs->RequestFocusOnCurrentPage();
    EXPECT_EQ(focused, 1);
    contacts->Search(L"bob");
    EXPECT_EQ(services.searches, std::vector<std::wstring>{L"bob"});
    EXPECT_FALSE(contacts->ActOnEnteredText(L"bob"));
    // TearDown() waits until no top-level window is left, so this view has to be closed here as
    // well.
    view->CloseForExit();
    services.mainView = nullptr;
}

}  // namespace
