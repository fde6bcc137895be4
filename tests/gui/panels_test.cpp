/*
 * Covers the layout classes the windows are built from: panels that place themselves in a sizer, a
 * splitter that remembers its sash, and a guard that holds back repainting. The panel tests read
 * the sizer items and sizes that result from the constructor's arguments. The splitter tests share
 * one map of stored sash positions with the splitter, filling or clearing it before and reading it
 * after the splitter is destroyed. The freezer tests count paint events while guards begin and
 * end.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include "kit/frametest.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/emptypanel.h"
#include "toolkit/splitterwindow.h"
#include "toolkit/windowfreezer.h"

namespace {

using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;

// One row of expectations: growth along the outer sizer becomes a proportion of 1, growth across
// it becomes wxEXPAND. Horizontal growth in a vertical sizer therefore gives 0 and true, in a
// horizontal sizer 1 and false.
struct PlacementCase {
    int outerOrientation;
    int growth;
    int proportion;
    bool expand;
};

class AbstractPanelTest : public FrameTest {};

TEST_F(AbstractPanelTest, StretchesAlongAndAcrossTheOuterSizerAsItsGrowthSays) {
    const PlacementCase cases[] = {
        {wxVERTICAL, wxVERTICAL, 1, false},     {wxVERTICAL, wxHORIZONTAL, 0, true},
        {wxVERTICAL, wxBOTH, 1, true},          {wxVERTICAL, 0, 0, false},
        {wxHORIZONTAL, wxHORIZONTAL, 1, false}, {wxHORIZONTAL, wxVERTICAL, 0, true},
        {wxHORIZONTAL, wxBOTH, 1, true},        {wxHORIZONTAL, 0, 0, false},
    };
    for (const PlacementCase& c : cases) {
        // A new outer sizer for each row, handed to the fixture's sizer, which then owns it.
        auto* outer = new wxBoxSizer(c.outerOrientation);
        sizer->Add(outer);
        auto* panel2 = new gui::AbstractPanel(panel, outer, wxVERTICAL, c.growth);
        wxSizerItem* item = outer->GetItem(panel2);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetProportion(), c.proportion) << c.outerOrientation << " " << c.growth;
        // Masks out the one flag of interest, so other flags on the item do not disturb the
        // comparison.
        EXPECT_EQ((item->GetFlag() & wxEXPAND) != 0, c.expand)
            << c.outerOrientation << " " << c.growth;
        EXPECT_EQ(item->GetBorder(), 0);
        EXPECT_EQ(panel2->GetMainSizer()->GetOrientation(), wxVERTICAL);
        EXPECT_EQ(panel2->GetName(), "panel");
    }
}

TEST_F(AbstractPanelTest, FindsItsOuterSizerByItsConstructorForm) {
    auto* root = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
    // In the parent's main sizer: forms with a base-panel parent and no outer sizer.
    auto* inParent = new gui::AbstractPanel(root, wxHORIZONTAL, wxHORIZONTAL);
    // With a single value the panel grows in that direction: vertical growth runs along root's
    // vertical sizer, so the item has proportion 1 and no wxEXPAND.
    auto* oneValue = new gui::AbstractPanel(root, nullptr, wxVERTICAL);
    EXPECT_NE(root->GetMainSizer()->GetItem(inParent), nullptr);
    EXPECT_EQ(inParent->GetMainSizer()->GetOrientation(), wxHORIZONTAL);
    ASSERT_NE(root->GetMainSizer()->GetItem(oneValue), nullptr);
    EXPECT_EQ(root->GetMainSizer()->GetItem(oneValue)->GetProportion(), 1);
    EXPECT_EQ(root->GetMainSizer()->GetItem(oneValue)->GetFlag() & wxEXPAND, 0);
    // A plain parent window and no sizer: in no sizer at all.
    auto* loose = new gui::EmptyPanel(panel, wxHORIZONTAL);
    EXPECT_EQ(loose->GetContainingSizer(), nullptr);
    auto* looseChild = new wxButton(loose, wxID_ANY, "child");
    loose->AddToMainSizer(looseChild, wxSizerFlags());
    // The main sizer adds no margin of its own, so the fitted panel is exactly as large as its one
    // child.
    loose->Fit();
    EXPECT_EQ(loose->GetSize(), looseChild->GetBestSize());
}

TEST_F(AbstractPanelTest, ReportsItsMainSizersMinimumAsItsMinimumAndHasNoMaximum) {
    auto* empty = new gui::AbstractPanel(panel, nullptr, wxVERTICAL, 0);
    EXPECT_EQ(empty->GetMinSize(), wxSize(0, 0));
    EXPECT_EQ(empty->GetMaxSize(), wxDefaultSize);
    // The minimum is asked for again after the change: it has to follow the main sizer, not stay
    // at the value first reported.
    empty->GetMainSizer()->SetMinSize(wxSize(30, 40));
    EXPECT_EQ(empty->GetMinSize(), wxSize(30, 40));

    auto* full = new gui::AbstractPanel(panel, nullptr, wxVERTICAL, 0);
    auto* child = new wxButton(full, wxID_ANY, "child");
    // A child of the outer panel, so full's main sizer does not know it. Setting its height must
    // leave the minimum at 77, not raise it to 99.
    auto* stranger = new wxButton(panel, wxID_ANY, "not in the sizer");
    full->AddToMainSizer(child, wxSizerFlags());
    full->SetItemMinHeight(child, 77);
    full->SetItemMinHeight(stranger, 99);  // changes nothing
    EXPECT_EQ(full->GetMinSize(), wxSize(child->GetBestSize().x, 77));
}

TEST_F(AbstractPanelTest, AGrowingPanelTakesTheSpareSpaceOfItsParent) {
    auto* root = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
    auto* top = new gui::AbstractPanel(root, nullptr, wxVERTICAL, 0);
    // The button is the panel's sole child, which is why the next line can fetch it as the first
    // one.
    new wxButton(top, wxID_ANY, "fixed");
    top->AddToMainSizer(top->GetChildren().front(), wxSizerFlags());
    // Takes what the fixed panel above leaves over: with a root 400 high and a top of 30, body
    // gets 370.
    auto* body = new gui::AbstractPanel(root, nullptr, wxVERTICAL, wxBOTH);
    ShowFrame();
    EXPECT_EQ(root->GetSize(), panel->GetClientSize());
    EXPECT_EQ(body->GetSize().x, root->GetClientSize().x);
    EXPECT_EQ(body->GetSize().y, root->GetClientSize().y - top->GetSize().y);
}

class SplitterTest : public FrameTest {
protected:
    // The frame is made wide enough for two panes of 460, which need 920 plus the sash. The stored
    // positions belong to the shared environment, so they are cleared lest one test's sash become
    // the next one's start.
    void SetUp() override {
        FrameTest::SetUp();
        frame->SetSize(wxSize(1100, 500));
        guitest::GuiEnvironment::Get().Services().windowSettings.sashes.clear();
    }
    // Returns the map itself, so tests can change what the splitter reads. Indexing a name that
    // was not stored creates it with 0, which fails the comparisons below.
    std::map<std::wstring, int>& Stored() {
        return guitest::GuiEnvironment::Get().Services().windowSettings.sashes;
    }
};

TEST_F(SplitterTest, StartsAtTheMinimumWithNothingStoredAndKeepsBothPanesThatWide) {
    auto* splitter = new gui::SplitterWindow(panel, 460, L"Attendant");
    sizer->Add(splitter, 1, wxEXPAND);
    ShowFrame();
    EXPECT_EQ(splitter->GetName(), "splitter");
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(splitter->GetSashPosition(), 460);
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 460);
    // Each pane holds exactly its content panel, which fills it.
    for (gui::AbstractPanel* content : {splitter->GetLeftPanel(), splitter->GetRightPanel()}) {
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetParent()->GetChildren().size(), 1u);
        EXPECT_EQ(content->GetSize(), content->GetParent()->GetClientSize());
        EXPECT_EQ(content->GetMainSizer()->GetOrientation(), wxHORIZONTAL);
    }
    // Drag the sash far to the left and then far to the right: it stops 460 from either edge.
    const int sashY = splitter->GetSize().y / 2;
    // The sash position is its left edge; half its thickness is added to grab it in the middle.
    const wxPoint sash(splitter->GetSashPosition() + splitter->GetSashSize() / 2, sashY);
    MoveTo(splitter, sash);
    sim.MouseDown();
    ASSERT_TRUE(guitest::AwaitInputRead(splitter));
    // Moves in steps of 40 and waits for each to be read. From x = 463 the last step is at 23, far
    // beyond the minimum of 460.
    for (int x = sash.x; x > 20; x -= 40) {
        sim.MouseMove(splitter->ClientToScreen(wxPoint(x, sashY)));
        ASSERT_TRUE(guitest::AwaitInputRead(splitter));
    }
    sim.MouseUp();
    ASSERT_TRUE(guitest::AwaitInputRead(splitter));
    EXPECT_EQ(splitter->GetSashPosition(), 460);
    // Asks for a right pane of about 10 pixels. In a splitter 1100 wide, that is position 1090,
    // and the sash may stand at 640 at most.
    splitter->SetSashPosition(splitter->GetSize().x - 10);
    EXPECT_LE(splitter->GetSashPosition(), splitter->GetSize().x - 460);

    // Read before Destroy(), which deletes a child window at once; the stored value can be checked
    // right after it for the same reason.
    const int shown = splitter->GetSashPosition();
    splitter->Destroy();
    EXPECT_EQ(Stored()[L"Attendant"], shown);
}

TEST_F(SplitterTest, StartsAtTheStoredPositionAndStoresItAgainWhenDestroyed) {
    // Must be stored before the splitter is created and shown, as this is where it takes its start
    // from.
    Stored()[L"Attendant"] = 520;
    auto* splitter = new gui::SplitterWindow(panel, 460, L"Attendant");
    sizer->Add(splitter, 1, wxEXPAND);
    ShowFrame();
    EXPECT_EQ(splitter->GetSashPosition(), 520);
    // Empties the map so that the 520 found at the end can only have been written by the
    // destruction.
    Stored().clear();
    splitter->Destroy();
    EXPECT_EQ(Stored()[L"Attendant"], 520);  // written though the user never moved it
}

class WindowFreezerTest : public FrameTest {};

TEST_F(WindowFreezerTest, NestedGuardsRepaintOnceWhenTheOuterEnds) {
    auto* target = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(200, 100));
    sizer->Add(target);
    int paints = 0;
    target->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    ShowFrame();
    {
        gui::WindowFreezer outer(target);
        {
            gui::WindowFreezer inner(target);
            // Showing the frame has already painted the window, so counting starts here, with both
            // guards in place.
            paints = 0;
            target->Refresh();
            // Gives a repaint time to arrive if the freeze did not hold it back.
            Pump(std::chrono::milliseconds(150));
        }
        // Freezes are counted: the inner guard gave back its own and the outer one's remains.
        EXPECT_TRUE(target->IsFrozen());
        target->Refresh();
        Pump(std::chrono::milliseconds(150));
        EXPECT_EQ(paints, 0);
    }
    EXPECT_FALSE(target->IsFrozen());
    EXPECT_TRUE(PumpUntil([&] { return paints > 0; }));
    // Waits on after the first paint, so that a second one, from the other Refresh(), would be
    // counted too.
    Pump(std::chrono::milliseconds(150));
    EXPECT_EQ(paints, 1);
}

TEST_F(WindowFreezerTest, ThawingCompletelyUndoesFreezesOthersTook) {
    auto* target = new wxWindow(panel, wxID_ANY);
    // Two freezes taken by hand. A plain guard takes a third and gives back just that one, leaving
    // the window frozen; a guard created with true releases these two as well.
    target->Freeze();
    target->Freeze();
    { gui::WindowFreezer single(target); }
    EXPECT_TRUE(target->IsFrozen());
    { gui::WindowFreezer complete(target, true); }
    EXPECT_FALSE(target->IsFrozen());
}

}  // namespace
