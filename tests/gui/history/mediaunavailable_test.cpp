// A machine without the GStreamer plugins (the test runs with an empty plugin path): the
// history's player is unavailable, and playing a voicemail from its expanded row tells the user
// what to install. Writes media-unavailable.png.
#include <gtest/gtest.h>

#include <wx/stattext.h>
#include <boost/make_shared.hpp>

#include <memory>
#include <string>

#include "engine/account/useraccount.h"
#include "headlessphone.h"
#include "history/commhistorylistwindow.h"
#include "history/mediaplayer.h"
#include "history/playbutton.h"
#include "historytestrow.h"
#include "kit/frametest.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "toolkit/messagedialog.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;

// No sound server is started here: the player is unavailable, so the test ends at the message box
// and no media is ever played.
struct MediaUnavailableTest : guitest::FrameTest {
    void TearDown() override {
        // The message box is still open when the test ends and has to go before the frame does;
        // the frame itself is left to the base fixture.
        for (wxWindow* window : wxTopLevelWindows) {
            if (window != frame) window->Destroy();
        }
        FrameTest::TearDown();
    }
    MessageDialog* OpenDialog() {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<MessageDialog*>(window)) return dialog;
        }
        return nullptr;
    }

    // alice holds references to the three members above her, so they must be built before her and
    // go after her.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
};

TEST_F(MediaUnavailableTest, PlayingAVoicemailTellsTheUserToInstallThePlugins) {
    std::string why;
    ASSERT_TRUE(alice.SignIn(why)) << why;
    mdl::ICommHistoryManager* history = alice.Account().GetCommHistoryManager();
    auto player = std::make_shared<gui::MediaPlayer>(*history, *alice.Account().GetVcardCache(),
                                                     &alice.CallManager());
    // The test rests on this: with the plugins found, the click below would start a download and
    // no box would come.
    ASSERT_FALSE(player->IsAvailable());
    gui::HistoryServices services;
    services.history = history;
    services.cache = alice.Account().GetVcardCache();
    services.cards = cards;
    services.account = &alice.Account();
    // The row factory makes the list build HistoryTestRow windows, which let the test reach the
    // inline player; the cast further down relies on it.
    auto* list = new gui::CommHistoryListWindow(panel, player, services, &historytest::MakeRow);
    // The proportion of 1 lets the list fill the panel, so there is room for a row with its player
    // unfolded.
    sizer->Add(list, 1, wxEXPAND);
    ShowFrame();
    list->Start();
    ASSERT_TRUE(PumpUntil([&] { return list->FindEntry(105) != nullptr; }, 10s));

    // The seeded voicemail: expand its row, then play it from the inline player.
    gui::ListEntry* voicemail = list->FindEntry(105);
    // Making the entry current is what unfolds the row, and the inline player is asked for only
    // after the window has settled.
    list->SetCurrentItem(voicemail);
    guitest::Settle();
    auto* row = dynamic_cast<historytest::HistoryTestRow*>(list->GetRowWindow(voicemail));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->GetMediaPanel(), nullptr);
    // The search starts at the inline player and not at the row, since the compact button of a
    // row's header also goes by the name "button".
    auto* play = dynamic_cast<gui::PlayButton*>(row->GetMediaPanel()->FindWindow("button"));
    ASSERT_NE(play, nullptr);
    ClickOn(play);
    ASSERT_TRUE(PumpUntil([&] { return OpenDialog() != nullptr; }, 5s));
    MessageDialog* box = OpenDialog();
    EXPECT_EQ(box->GetTitle(), "Missing Media Player");
    bool named = false;
    for (wxWindow* child : box->GetChildren()) {
        // Compared with the player's own constant, so the box must show that text in full and a
        // new wording needs no change here.
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            named |= text->GetLabel() == gui::MediaPlayer::kUnavailableText;
    }
    EXPECT_TRUE(named);
    // The box has to be painted before the screenshot, or the picture may show it empty.
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "media-unavailable.png"));
}

}  // namespace
