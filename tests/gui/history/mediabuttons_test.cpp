// The history's media buttons under Xvfb: the row header's compact button by kind and state, and
// the inline player's play button with its download throbber.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "history/mediaplaybutton.h"
#include "history/playbutton.h"
#include "kit/frametest.h"
#include "throbberlap.h"

namespace {

using gui::MediaPlayButton;
using guitest::FrameTest;
using guitest::PumpUntil;
using mdl::commhist::HistoryItem;

// An item with just its type set is enough here: the button's look and tooltip are checked by kind
// and state, with no history or server behind it.
std::shared_ptr<HistoryItem> Item(HistoryItem::ItemType type) {
    auto item = std::make_shared<HistoryItem>();
    item->itemType = type;
    return item;
}

using MediaPlayButtonTest = FrameTest;

TEST_F(MediaPlayButtonTest, TooltipAndEnabledStateFollowTheStateAndTheKind) {
    struct Case {
        HistoryItem::ItemType kind;
        MediaPlayButton::State state;
        std::string tooltip;
        bool enabled;
    };
    // A voicemail or recording swaps "Play" for "Pause" only while playing, a fax says "Open Fax"
    // in the listed states, and of these states only DISABLED turns the button off.
    const Case cases[] = {
        {HistoryItem::VOICEMAIL, MediaPlayButton::MEDIA_BUTTON_IDLE, "Play", true},
        {HistoryItem::VOICEMAIL, MediaPlayButton::MEDIA_BUTTON_PLAYING, "Pause", true},
        {HistoryItem::VOICEMAIL, MediaPlayButton::MEDIA_BUTTON_PAUSED, "Play", true},
        {HistoryItem::VOICEMAIL, MediaPlayButton::MEDIA_BUTTON_DISABLED, "Play", false},
        {HistoryItem::RECORDING, MediaPlayButton::MEDIA_BUTTON_PLAYING, "Pause", true},
        {HistoryItem::FAX, MediaPlayButton::MEDIA_BUTTON_IDLE, "Open Fax", true},
        {HistoryItem::FAX, MediaPlayButton::MEDIA_BUTTON_PLAYING, "Open Fax", true},
        {HistoryItem::FAX, MediaPlayButton::MEDIA_BUTTON_DISABLED, "Open Fax", false},
    };
    for (const auto& c : cases) {
        auto* button = new MediaPlayButton(panel, Item(c.kind));
        EXPECT_EQ(button->GetState(), MediaPlayButton::MEDIA_BUTTON_IDLE) << "starts idle";
        EXPECT_EQ(button->GetName(), "button");
        // The detour through PLAYING makes the next call a real change for the IDLE rows too: a
        // new button is idle already, and setting the same state again does nothing. The tooltip
        // must then come back from "Pause" to "Play". In the PLAYING rows it is the second call
        // that repeats the state.
        button->SetState(MediaPlayButton::MEDIA_BUTTON_PLAYING);
        button->SetState(c.state);
        EXPECT_EQ(button->GetState(), c.state);
        EXPECT_EQ(button->GetToolTipText().ToStdString(), c.tooltip) << c.kind << " " << c.state;
        EXPECT_EQ(button->IsEnabled(), c.enabled) << c.kind << " " << c.state;
        button->Destroy();
    }
}

TEST_F(MediaPlayButtonTest, TheSameStateAgainChangesNothing) {
    auto* button = new MediaPlayButton(panel, Item(HistoryItem::VOICEMAIL));
    // The foreign text is a marker: had SetState applied the idle look again, it would have put
    // "Play" over it.
    button->SetToolTip("set elsewhere");
    button->SetState(MediaPlayButton::MEDIA_BUTTON_IDLE);
    EXPECT_EQ(button->GetToolTipText(), "set elsewhere");
}

// A row hands its button from item to item: another kind brings its own look, idle; the same
// kind leaves the state to the row, which sets it from the player.
TEST_F(MediaPlayButtonTest, HandedToAnotherItemTheButtonTakesItsKindsLook) {
    struct Case {
        HistoryItem::ItemType from;
        HistoryItem::ItemType to;
        MediaPlayButton::State state;
        std::string tooltip;
    };
    // Each button is playing when it is handed over. The three rows that change the kind expect
    // IDLE, even between recording and voicemail, which share their tooltips; the row that keeps
    // the kind expects PLAYING and "Pause" to survive.
    const Case cases[] = {
        {HistoryItem::VOICEMAIL, HistoryItem::FAX, MediaPlayButton::MEDIA_BUTTON_IDLE, "Open Fax"},
        {HistoryItem::FAX, HistoryItem::RECORDING, MediaPlayButton::MEDIA_BUTTON_IDLE, "Play"},
        {HistoryItem::RECORDING, HistoryItem::VOICEMAIL, MediaPlayButton::MEDIA_BUTTON_IDLE,
         "Play"},
        {HistoryItem::VOICEMAIL, HistoryItem::VOICEMAIL, MediaPlayButton::MEDIA_BUTTON_PLAYING,
         "Pause"},
    };
    for (const auto& c : cases) {
        auto* button = new MediaPlayButton(panel, Item(c.from));
        button->SetState(MediaPlayButton::MEDIA_BUTTON_PLAYING);
        const auto next = Item(c.to);
        button->SetItem(next);
        // Pointers are compared, so the button must hold the very item it was given, not an equal
        // copy.
        EXPECT_EQ(button->GetItem(), next);
        EXPECT_EQ(button->GetState(), c.state) << c.from << " to " << c.to;
        EXPECT_EQ(button->GetToolTipText().ToStdString(), c.tooltip) << c.from << " to " << c.to;
        EXPECT_TRUE(button->IsEnabled());
        button->Destroy();
    }
}

using PlayButtonTest = FrameTest;

TEST_F(PlayButtonTest, PlaysPausesAndThrobsUntilToldTheOutcome) {
    auto* button = new gui::PlayButton(panel);
    sizer->Add(button);
    ShowFrame();
    EXPECT_FALSE(button->IsPlaying());
    EXPECT_EQ(button->GetToolTipText(), "Click to start playing");
    button->SetPlaying(true);
    EXPECT_EQ(button->GetToolTipText(), "Pause");

    // Frame 0 is the look without a throbber and the animation begins at 1, so a frame other than
    // 0 tells that a download is being shown.
    button->StartThrobber();
    EXPECT_EQ(button->GetFrame(), 1);
    EXPECT_EQ(button->GetToolTipText(), "") << "no tooltip while downloading";
    ASSERT_TRUE(AwaitThrobberLap([&] { return button->GetFrame(); }));

    // Changing the play state under a running throbber shows nothing yet, but it is remembered:
    // once the throbber stops, the tooltip is the one for starting and not the "Pause" from before
    // the download.
    button->SetPlaying(false);
    EXPECT_NE(button->GetFrame(), 0) << "the throbber holds the look until it is stopped";
    EXPECT_EQ(button->GetToolTipText(), "");
    button->StopThrobber();
    EXPECT_EQ(button->GetFrame(), 0);
    EXPECT_EQ(button->GetToolTipText(), "Click to start playing");
}

}  // namespace
