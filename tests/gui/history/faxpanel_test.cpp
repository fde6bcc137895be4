// The fax row's download throbber under Xvfb: its frames, its start again and its stop; writes
// fax-downloading.png.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <wx/statbmp.h>

#include "history/faxpanel.h"
#include "history/throbbertimer.h"
#include "kit/frametest.h"
#include "throbberlap.h"

namespace {

using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;
using namespace std::chrono_literals;

// The panel is built straight from a bare fax item, with no list, account or download behind it;
// the tests drive the throbber by hand.
struct FaxPanelTest : FrameTest {
    void SetUp() override {
        FrameTest::SetUp();
        auto item = std::make_shared<mdl::commhist::HistoryItem>();
        item->itemType = mdl::commhist::HistoryItem::FAX;
        fax = new gui::FaxPanel(panel, item);
        sizer->Add(fax, 0, wxEXPAND | wxALL, 10);
        ShowFrame();
    }
    // The bitmap is found by its window name, so renaming it in the panel makes this return null,
    // which the first test asserts against before using it.
    wxStaticBitmap* Throbber() const {
        return dynamic_cast<wxStaticBitmap*>(fax->FindWindow("staticBitmap"));
    }
    gui::FaxPanel* fax = nullptr;
};

TEST_F(FaxPanelTest, TheThrobberCyclesThroughItsTwelveFramesWhileTheDownloadRuns) {
    ASSERT_NE(Throbber(), nullptr);
    EXPECT_FALSE(Throbber()->IsShown()) << "idle: nothing is shown";
    EXPECT_EQ(fax->GetFrame(), 0);
    EXPECT_EQ(fax->GetBestSize().y, 0) << "and no room is taken";

    fax->StartThrobber();
    EXPECT_TRUE(Throbber()->IsShown());
    // The first frame is set by the start itself, before the loop has run; 0 is kept for the idle
    // state.
    EXPECT_EQ(fax->GetFrame(), 1);
    EXPECT_TRUE(AwaitThrobberLap([&] { return fax->GetFrame(); }));
    EXPECT_EQ(fax->GetBestSize().y, 52) << "as tall as the player's strip";
    // The best height has gone from 0 to 52, and the sizer gives the panel that room only when it
    // lays out again.
    panel->Layout();
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "fax-downloading.png"));

    fax->StopThrobber();
    EXPECT_FALSE(Throbber()->IsShown());
    EXPECT_EQ(fax->GetFrame(), 0);
    EXPECT_EQ(fax->GetBestSize().y, 0);
    // A timer still ticking would move the frame away from 0 during this time.
    Pump(200ms);
    EXPECT_EQ(fax->GetFrame(), 0) << "no timer is left running";
}

TEST_F(FaxPanelTest, StartingAgainRestartsAtTheFirstFrameAndStoppingTwiceIsHarmless) {
    fax->StartThrobber();
    // Waiting for frame 4 or later makes the restart visible: a clock that merely ran on could not
    // show 1 right after.
    ASSERT_TRUE(PumpUntil([&] { return fax->GetFrame() >= 4; }));
    fax->StartThrobber();
    EXPECT_EQ(fax->GetFrame(), 1);
    fax->StopThrobber();
    fax->StopThrobber();
    EXPECT_FALSE(Throbber()->IsShown());
    EXPECT_EQ(fax->GetFrame(), 0);
}

// Every frame reaches the owner, in order, round and round; the controls above poll theirs, so
// on a busy machine they may see only some of them.
TEST_F(FrameTest, TheThrobberClockHandsOutEveryFrameInOrder) {
    std::vector<int> shown;
    // The clock runs from its construction. It writes to the vector declared above it, which is
    // therefore destroyed after it.
    gui::ThrobberTimer clock([&](int frame) { shown.push_back(frame); });
    // Fourteen frames are one lap of twelve and two more, enough to see 12 followed by 1.
    ASSERT_TRUE(PumpUntil([&] { return shown.size() >= 14; }));
    const std::vector<int> lap{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2};
    // More frames than fourteen may have arrived by now, so only the first fourteen are compared.
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 14), lap);
    EXPECT_EQ(clock.GetFrame(), shown.back());
}

}  // namespace
