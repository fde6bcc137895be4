#include "calls/durationticker.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

// The rows' duration texts go up together on the ticker's second, each label's newest text; a
// label that goes before the tick is left alone, and a second without texts stops the clock
// until the next one comes.
TEST(DurationTickerTest, TextsGoUpTogetherOnTheTickAndAGoneLabelIsLeftAlone) {
    testsupport::VirtualEventLoop loop;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "durations");
    auto* first = new wxStaticText(frame, wxID_ANY, "first");
    auto* second = new wxStaticText(frame, wxID_ANY, "second");
    auto* gone = new wxStaticText(frame, wxID_ANY, "gone");
    const auto ticker = gui::DurationTicker::Get();
    EXPECT_EQ(gui::DurationTicker::Get(), ticker) << "the rows of a thread share one";

    ticker->Show(first, L"00:00:01");
    loop.AdvanceBy(400ms);
    ticker->Show(second, L"00:00:05");
    ticker->Show(first, L"00:00:02");
    ticker->Show(gone, L"00:00:09");
    ticker->Forget(gone);
    EXPECT_EQ(first->GetLabelText(), "first");
    loop.AdvanceBy(599ms);
    EXPECT_EQ(first->GetLabelText(), "first");
    loop.AdvanceBy(1ms);
    EXPECT_EQ(first->GetLabelText(), "00:00:02");
    EXPECT_EQ(second->GetLabelText(), "00:00:05");
    EXPECT_EQ(gone->GetLabelText(), "gone");

    loop.AdvanceBy(1000ms);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
    ticker->Show(second, L"00:00:07");
    loop.AdvanceBy(1000ms);
    EXPECT_EQ(second->GetLabelText(), "00:00:07");
    frame->Destroy();
}

}  // namespace
