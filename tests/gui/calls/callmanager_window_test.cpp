// The click-to-call cards of the call manager in the side panel's card list under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "appservices/inotificationmanager.h"
#include "calls/callmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/frametest.h"
#include "presence/iziruderitem.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "recordingserver.h"
#include "support/memorysettingsmanager.h"
#include "toolkit/linkbutton.h"

namespace {

using guitest::PumpUntil;

struct RecordingNotices final : mdl::INotificationManager {
    void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};

// With this one desktop place and call control not switched on, a call from the device "desktop"
// goes out as click-to-call.
const char* const kDeskPhone =
    "<user-info><user-settings><answerplaces>"
    "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:4711@lab.test;aptype=desktop\"/>"
    "</answerplaces></user-settings></user-info>";

// Shows the manager's cards in a real panel: the manager publishes into the same card list that
// the panel displays, so a test can answer as the server and click what appears.
class CallManagerWindowTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        sizer->Add(new gui::ZiruDerPanel(cards, panel), 0, wxEXPAND);
        ShowFrame();
    }
    void TearDown() override {
        // The failure notice owns itself: it goes before the list that shows it.
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
        // The manager goes while the frame and its panel still stand; the card list is a member
        // and outlives both.
        manager.reset();
        FrameTest::TearDown();
    }

    // Searches level by level: a link among the children is returned at once, otherwise the search
    // goes down into the last child that has children of its own. It follows that single branch
    // and gives null when it ends without a link.
    gui::LinkButton* Link() const {
        for (wxWindow* window = panel; window != nullptr;) {
            wxWindow* next = nullptr;
            for (wxWindow* child : window->GetChildren()) {
                if (auto* link = dynamic_cast<gui::LinkButton*>(child)) return link;
                if (!child->GetChildren().IsEmpty()) next = child;
            }
            window = next;
        }
        return nullptr;
    }

    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    std::vector<std::string> log;
    calltest::RecordingServer server{log};
    testsupport::MemorySettingsManager settings;
    RecordingNotices notices;
    // Initialised last because it takes the addresses of the members above. It gets no local
    // calls, which the desktop device used here does not need.
    std::unique_ptr<mdl::CallManager> manager =
        std::make_unique<mdl::CallManager>(mdl::CallManager::Services{
            .settings = &settings,
            .localCalls = [] { return nullptr; },
            .myCalls = [this] { return &server; },
            .callControl = [this] { return &server; },
            .remoteSettings = [] { return std::make_shared<mdl::RemoteSettings>(kDeskPhone); },
            .cards = cards,
            .notices = &notices,
        });
};

TEST_F(CallManagerWindowTest, TheFailureNoticesMoreLinkTellsTheServersAnswer) {
    manager->GetCallOptions()->device = L"desktop";
    manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true);
    // One log line proves that the request went out, so there is something for the server to
    // refuse.
    ASSERT_EQ(log.size(), 1u);
    server.results(403);
    panel->Layout();
    // The link's window may appear only after the event loop has run, so the test waits for it.
    ASSERT_TRUE(PumpUntil([this] { return Link() != nullptr; }));
    EXPECT_EQ(Link()->GetLabel(), "more...");
    // Laid out and settled again so that the click lands where the link finally stands.
    panel->Layout();
    guitest::Settle();
    ClickOn(Link());
    ASSERT_TRUE(PumpUntil([this] { return !notices.shown.empty(); }));
    // The card gives the same words for every refusal tested; the server's code reaches the user
    // only through this link.
    EXPECT_EQ(notices.shown, std::vector<std::wstring>{L"Received an http error message: 403"});
    // The details leave the notice up.
    EXPECT_EQ(cards->GetItems().size(), 1u);
}

}  // namespace
