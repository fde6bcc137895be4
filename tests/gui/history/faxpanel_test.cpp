// The fax row's download throbber under Xvfb: its frames, its start again and its stop; writes
// fax-downloading.png.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <wx/statbmp.h>

#include "history/faxpanel.h"
#include "kit/frametest.h"

namespace {

using guitest::FrameTest;
using guitest::Pump;
using guitest::PumpUntil;
using namespace std::chrono_literals;

struct FaxPanelTest : FrameTest {
    void SetUp() override {
        FrameTest::SetUp();
        auto item = std::make_shared<mdl::commhist::HistoryItem>();
        item->itemType = mdl::commhist::HistoryItem::FAX;
        fax = new gui::FaxPanel(panel, item);
        sizer->Add(fax, 0, wxEXPAND | wxALL, 10);
        ShowFrame();
    }
    wxStaticBitmap* Throbber() const {
        return dynamic_cast<wxStaticBitmap*>(fax->FindWindow("staticBitmap"));
    }
    // The frames shown from now until `count` changes were seen.
    std::vector<int> WatchFrames(std::size_t count) {
        std::vector<int> frames{fax->GetFrame()};
        PumpUntil([&] {
            if (fax->GetFrame() != frames.back()) frames.push_back(fax->GetFrame());
            return frames.size() > count;
        });
        return frames;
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
    EXPECT_EQ(fax->GetFrame(), 1);
    const std::vector<int> frames = WatchFrames(14);
    ASSERT_EQ(frames.size(), 15u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], frames[i - 1] % gui::ThrobberTimer::kFrames + 1)
            << "after frame " << frames[i - 1];
    }
    EXPECT_EQ(fax->GetBestSize().y, 52) << "as tall as the player's strip";
    panel->Layout();
    Pump(100ms);
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "fax-downloading.png"));

    fax->StopThrobber();
    EXPECT_FALSE(Throbber()->IsShown());
    EXPECT_EQ(fax->GetFrame(), 0);
    EXPECT_EQ(fax->GetBestSize().y, 0);
    Pump(200ms);
    EXPECT_EQ(fax->GetFrame(), 0) << "no timer is left running";
}

TEST_F(FaxPanelTest, StartingAgainRestartsAtTheFirstFrameAndStoppingTwiceIsHarmless) {
    fax->StartThrobber();
    ASSERT_TRUE(PumpUntil([&] { return fax->GetFrame() >= 4; }));
    fax->StartThrobber();
    EXPECT_EQ(fax->GetFrame(), 1);
    fax->StopThrobber();
    fax->StopThrobber();
    EXPECT_FALSE(Throbber()->IsShown());
    EXPECT_EQ(fax->GetFrame(), 0);
}

}  // namespace
