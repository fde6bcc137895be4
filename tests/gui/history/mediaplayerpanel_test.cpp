// The inline player of a voicemail row under Xvfb, over alice's account signed in to the lab:
// the click that downloads, throbs, plays and marks played; the corrupt file offered again; the
// failed download's card. Writes media-{idle,downloading,playing,corrupt}.png.
#include <gtest/gtest.h>

#include <wx/stattext.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/account/useraccount.h"
#include "engine/core/ivcardcache.h"
#include "engine/history/icommhistorymanager.h"
#include "headlessphone.h"
#include "history/mediaplayer.h"
#include "history/mediaplayerpanel.h"
#include "history/playbutton.h"
#include "kit/frametest.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"

namespace {

using namespace std::chrono_literals;
using gui::IMediaPlayer;
using guitest::PumpUntil;
using ItemPtr = IMediaPlayer::ItemPtr;

// Each test builds one panel over a real account, server and player and works it by clicks. What
// the user would see is read from the panel's child windows, and what went over the network from
// the lab's journal.
struct MediaPlayerPanelTest : guitest::FrameTest {
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
        history = alice.Account().GetCommHistoryManager();
        player = std::make_shared<gui::MediaPlayer>(*history, *alice.Account().GetVcardCache(),
                                                    &alice.CallManager());
    }
    void TearDown() override {
        // A dialog that a test leaves open would turn up in a later test's OpenDialog. wxWidgets
        // delays the destruction of top-level windows, so the list does not change while it is
        // walked. The frame is left to the base fixture.
        for (wxWindow* window : wxTopLevelWindows) {
            if (window != frame) window->Destroy();
        }
        FrameTest::TearDown();
    }

    ItemPtr Voicemail(const std::string& media) {
        const std::int64_t id = std::stoll(
            lab.Admin("POST", "/_admin/history/alice/add?type=VOICEMAIL&media=" + media));
        history->Refresh(0);
        // The result of the wait is not checked: if the item never appears, the lookup below
        // returns null and the caller's assertion reports it.
        PumpUntil([&] { return history->GetItem(id) != nullptr; });
        return history->GetItem(id);
    }
    gui::MediaPlayerPanel* Panel(const ItemPtr& item) {
        // The services are given by position, so their order matters. The cards manager is the one
        // the fixture keeps, which lets a test read the card a failed download posts.
        auto* made = new gui::MediaPlayerPanel(panel, player, item,
                                               {history,
                                                alice.Account().GetVcardCache(),
                                                cards,
                                                &alice.Account(),
                                                nullptr,
                                                {},
                                                nullptr,
                                                {}});
        sizer->Add(made, 0, wxEXPAND | wxALL, 10);
        ShowFrame();
        return made;
    }
    gui::PlayButton* Button(wxWindow* of) {
        // Found by window name, then checked by type: the cast gives null if another kind of
        // window bears that name.
        return dynamic_cast<gui::PlayButton*>(of->FindWindow("button"));
    }
    std::vector<std::string> Texts(wxWindow* of) {
        // Only direct children are looked at, in the order they were created: the position comes
        // first and the length last, which is what front() and back() rely on in the tests.
        std::vector<std::string> texts;
        for (wxWindow* child : of->GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                texts.push_back(text->GetLabel().ToStdString());
            }
        }
        return texts;
    }
    std::size_t Requests(const std::string& path, const std::string& method = "GET") {
        std::size_t count = 0;
        // Filtering by method matters because one path can carry several: the history's PUT is
        // counted apart from other requests to it. The comparison adds 0 or 1.
        for (const auto& entry : lab.JournalEntriesUnder(path)) count += entry.method == method;
        return count;
    }
    // Returns null while no dialog is open, so it can serve as the condition of a wait.
    MessageDialog* OpenDialog() {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<MessageDialog*>(window)) return dialog;
        }
        return nullptr;
    }
    void Shot(const std::string& name) {
        // Without waiting for the paint, the picture could still show the look before the last
        // change.
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    // The player is declared after alice and so destroyed before her, while the history and cache
    // it refers to still exist.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::PulseAudioServer pulse;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    mdl::ICommHistoryManager* history = nullptr;
    std::shared_ptr<gui::MediaPlayer> player;
};

TEST_F(MediaPlayerPanelTest, AClickDownloadsWithATicketThrobsPlaysAndMarksPlayedOnce) {
    const ItemPtr item = Voicemail("pcm");
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(item->isPlayed);
    const std::string media = "/history-media/" + std::to_string(item->itemId) + "-pcm.wav";
    // Holding back the first answer for 1.5 s keeps the download running long enough to see the
    // throbber and photograph it. It has to be armed before the click, for which the path is built
    // from the item's id.
    lab.ArmFault(R"({"path": ")" + media + R"(", "delayMs": 1500, "times": 1})");
    auto* inline_ = Panel(item);
    EXPECT_EQ(Texts(inline_), (std::vector<std::string>{" 0:00", " 0:00"}));
    Shot("media-idle.png");

    ClickOn(Button(inline_));
    EXPECT_NE(Button(inline_)->GetFrame(), 0) << "throbs while the download runs";
    Shot("media-downloading.png");
    ASSERT_TRUE(PumpUntil([&] { return player->GetState(item) == IMediaPlayer::PLAYER_PLAYING; }));
    EXPECT_EQ(Button(inline_)->GetFrame(), 0);
    EXPECT_TRUE(Button(inline_)->IsPlaying());
    const auto gets = lab.JournalEntriesUnder(media);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_NE(gets[0].query.find("t="), std::string::npos);
    // The second label stays at " 0:00" until the player knows the length; the one-second tone
    // then makes it " 0:01".
    ASSERT_TRUE(PumpUntil([&] { return Texts(inline_).back() == " 0:01"; })) << "its length";
    Shot("media-playing.png");

    // The end rewinds the panel to the play look; a second play marks nothing again.
    ASSERT_TRUE(PumpUntil([&] { return !Button(inline_)->IsPlaying(); }, 5s));
    EXPECT_EQ(Texts(inline_).front(), " 0:00");
    ASSERT_TRUE(PumpUntil([&] { return Requests("/api/commlog/", "PUT") == 1; }));
    const auto puts = lab.JournalEntriesUnder("/api/commlog/");
    // The journal lists requests of other methods under this path too, so the PUT is searched for.
    // The wait above has made sure that there is one.
    const auto put = std::find_if(puts.begin(), puts.end(),
                                  [](const auto& entry) { return entry.method == "PUT"; });
    ASSERT_NE(put, puts.end());
    EXPECT_NE(put->query.find("isPlayed=true&itemId=" + std::to_string(item->itemId)),
              std::string::npos)
        << put->query;
    // The list's next poll brings the flag back from the server.
    history->Refresh(0);
    // The server's flag has to arrive before the second click, as it is what tells that this item
    // has been marked already.
    ASSERT_TRUE(PumpUntil([&] { return item->isPlayed; }));
    ClickOn(Button(inline_));
    ASSERT_TRUE(PumpUntil([&] { return player->GetState(item) == IMediaPlayer::PLAYER_PLAYING; }));
    EXPECT_EQ(Requests("/api/commlog/", "PUT"), 1u) << "isPlayed is sent once";

    // A click while it plays pauses it.
    ClickOn(Button(inline_));
    EXPECT_EQ(player->GetState(item), IMediaPlayer::PLAYER_PAUSED);
    EXPECT_FALSE(Button(inline_)->IsPlaying());
}

// The times on the player's strip read on it at 4.5:1, whatever the theme (a CTest entry runs
// this case under a dark one).
TEST_F(MediaPlayerPanelTest, TheTimesAreReadableOnTheControlStrip) {
    const ItemPtr item = Voicemail("pcm");
    ASSERT_NE(item, nullptr);
    auto* inline_ = Panel(item);
    // Counted so that the test cannot pass by finding no labels at all: the position and the
    // length must both have been measured.
    int times = 0;
    for (wxWindow* child : inline_->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) == nullptr) continue;
        ++times;
        EXPECT_GE(
            gui::Palette::Contrast(child->GetForegroundColour(), child->GetBackgroundColour()),
            gui::Palette::kMinContrast)
            << child->GetLabel();
    }
    EXPECT_EQ(times, 2);
}

TEST_F(MediaPlayerPanelTest, ACorruptFileIsOfferedAgainAndYesDownloadsItAgain) {
    const ItemPtr item = Voicemail("corrupt");
    ASSERT_NE(item, nullptr);
    auto* inline_ = Panel(item);
    ClickOn(Button(inline_));
    ASSERT_TRUE(PumpUntil([&] { return OpenDialog() != nullptr; }));
    MessageDialog* question = OpenDialog();
    EXPECT_EQ(question->GetTitle(), "Info");
    // The question is looked for among all the dialog's texts, so the check does not depend on
    // where it stands among them.
    bool named = false;
    for (wxWindow* child : question->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            named |= text->GetLabel() == "The voicemail file from " +
                                             item->remoteParty.displayName +
                                             " is corrupt. Download again?";
        }
    }
    EXPECT_TRUE(named);
    Shot("media-corrupt.png");
    const std::string media = "/history-media/" + std::to_string(item->itemId) + "-corrupt.wav";
    // Settles the count before the answer, so that the second request below can only come from
    // Yes.
    ASSERT_EQ(Requests(media), 1u);
    // The button event is handed straight to the dialog in place of a click on Yes, with the
    // dialog as its sender.
    wxCommandEvent yes(wxEVT_BUTTON, wxID_YES);
    yes.SetEventObject(question);
    question->GetEventHandler()->ProcessEvent(yes);
    EXPECT_TRUE(PumpUntil([&] { return Requests(media) == 2; })) << "downloaded again";
}

TEST_F(MediaPlayerPanelTest, AFailedDownloadPostsACardNamingTheKindThePartyAndTheStatus) {
    const ItemPtr item = Voicemail("missing");
    ASSERT_NE(item, nullptr);
    auto* inline_ = Panel(item);
    ClickOn(Button(inline_));
    // The card is posted once the download has failed, so its arrival also marks the point from
    // which the button can be checked.
    ASSERT_TRUE(PumpUntil([&] { return !cards->GetItems().empty(); }));
    mdl::IZiruDerItem* card = cards->GetItems().front();
    // Checked first, because front() on an empty list is undefined.
    ASSERT_FALSE(card->GetMembers().empty());
    EXPECT_EQ(card->GetMembers().front()->GetText(), L"Could not download the voicemail from " +
                                                         item->remoteParty.displayName + L" (404)");
    EXPECT_EQ(Button(inline_)->GetFrame(), 0) << "the play look is back";
    EXPECT_FALSE(Button(inline_)->IsPlaying());
}

TEST(MediaPlayerPanelTimeTest, MinutesArePaddedWithABlankAndSecondsWithAZero) {
    // Milliseconds are cut off, not rounded: 65999 is 65 whole seconds, hence " 1:05" just like
    // 65000. From ten minutes on the second digit takes the place of the blank, as in "10:00".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, " 0:00"}, {5000, " 0:05"}, {65000, " 1:05"}, {65999, " 1:05"}, {600000, "10:00"}};
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(gui::MediaPlayerPanel::FormatTime(ms), text) << ms;
    }
}

}  // namespace
