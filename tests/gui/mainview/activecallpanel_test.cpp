#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/fakecallchannel.h"
#include "toolkit/linkbutton.h"
#include "views/activecallpanel.h"
#include "views/menuids.h"

namespace {

using State = mdl::ILocalCallChannel::State;
using Call = std::shared_ptr<testsupport::FakeCallChannel>;

Call MakeCall(const std::wstring& name, State state) {
    auto call = std::make_shared<testsupport::FakeCallChannel>(name);
    call->SetState(state);
    return call;
}

// The in-call panel in a view of the tests, over the calls the test lists and announces.
class ActiveCallPanelTest : public testing::Test {
protected:
    ~ActiveCallPanelTest() override {
        panel = nullptr;
        if (view != nullptr) view->CloseForExit();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    void Build() {
        view = new viewtest::TestView(false, false);
        view->BuildLayout();
        panel = new gui::ActiveCallPanel(view, view->GetContentPanel(),
                                         view->GetContentPanel()->GetMainSizer(), 12);
        help =
            panel->ConnectHelpAvailable([this](bool available) { reported.push_back(available); });
        view->Show();
        guitest::WaitShown(view);
    }

    std::wstring Shown() const {
        const auto call = panel->GetCurrentCall();
        return call != nullptr ? call->GetName() : L"";
    }

    void Create(const Call& call) {
        services.calls.calls.push_back(call);
        services.calls.created(call);
    }

    void End(const Call& call) {
        std::erase(services.calls.calls, call);
        services.calls.terminated(call);
    }

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    gui::ActiveCallPanel* panel = nullptr;
    boost::signals2::scoped_connection help;
    std::vector<bool> reported;
};

// The call's information from the far end shows as it was sent: its direction controls turn
// neither it nor the label before it round.
TEST_F(ActiveCallPanelTest, TheFarEndsCallInformationCannotTurnItselfRound) {
    Build();
    const Call call = MakeCall(L"bob", State::kConnected);
    call->information = L"\u202Eexe.live \u2066from\u2069 \u202Bbob";
    Create(call);
    ASSERT_EQ(Shown(), L"bob");
    EXPECT_EQ(panel->GetInformationText()->GetLabel().ToStdWstring(),
              L"Call information: \u200Bexe.live \u200Bfrom\u200B \u200Bbob");
    ASSERT_TRUE(guitest::PumpUntil([&] { return panel->GetInformationText()->IsShownOnScreen(); }));
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "activecall-bidi-information.png"));
}

// The call the panel picks at its start: the first connected call, else the first held one.
TEST_F(ActiveCallPanelTest, StartsWithTheFirstConnectedElseTheFirstHeldCall) {
    struct Case {
        std::vector<std::pair<std::wstring, State>> calls;
        std::wstring shown;
    };
    const std::vector<Case> cases = {
        {{{L"held", State::kOnHold}, {L"connected", State::kConnected}}, L"connected"},
        {{{L"ringing", State::kRinging}, {L"held", State::kOnHold}}, L"held"},
        {{{L"ringing", State::kRinging}}, L""},
        {{}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shown));
        std::vector<std::shared_ptr<mdl::ILocalCallChannel>> calls;
        for (const auto& [name, state] : c.calls) calls.push_back(MakeCall(name, state));
        mdl::ILocalCallManager& manager = services.calls;
        services.calls.calls = calls;
        const auto picked = gui::ActiveCallPanel::PickCurrentCall(manager);
        EXPECT_EQ(picked != nullptr ? picked->GetName() : L"", c.shown);
    }
}

// A new call takes over whatever its state; the end of the shown call brings back a connected
// call before a held one, and the end of the last hides the rows and reports no help number.
TEST_F(ActiveCallPanelTest, FollowsNewCallsAndFallsBackWhenTheShownOneEnds) {
    const Call held = MakeCall(L"held", State::kOnHold);
    const Call connected = MakeCall(L"connected", State::kConnected);
    services.calls.calls = {held, connected};
    Build();
    EXPECT_EQ(Shown(), L"connected");
    EXPECT_TRUE(panel->IsShowingCall());
    EXPECT_EQ(reported, std::vector<bool>{});

    const Call ringing = MakeCall(L"ringing", State::kRinging);
    Create(ringing);
    EXPECT_EQ(Shown(), L"ringing");
    EXPECT_EQ(reported, std::vector<bool>{false});

    // Another call's end changes nothing.
    End(held);
    EXPECT_EQ(Shown(), L"ringing");

    End(ringing);
    EXPECT_EQ(Shown(), L"connected");
    End(connected);
    EXPECT_EQ(Shown(), L"");
    EXPECT_FALSE(panel->IsShowingCall());
    EXPECT_EQ(reported.back(), false);
    EXPECT_EQ(ringing->StateListeners(), 0u);
    EXPECT_EQ(connected->StateListeners(), 0u);
}

// "Call Options" offers Resume on a held call and Hold on any other, and record stays off
// where the call cannot be recorded; operations the call refuses, and menu operations the panel
// does not serve, reach nothing.
TEST_F(ActiveCallPanelTest, CallOptionsAndOperationsFollowTheCallsPermissions) {
    const Call call = MakeCall(L"one", State::kOnHold);
    services.calls.calls = {call};
    Build();
    std::vector<gui::MenuContent> menu = panel->GetCallOptionsMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, L"Start Record");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].text, L"Resume");
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[2].text, L"Park");
    EXPECT_FALSE(menu[2].enabled);
    call->SetState(State::kConnected);
    EXPECT_EQ(panel->GetCallOptionsMenu()[1].text, L"Hold");
    EXPECT_FALSE(panel->GetAnswerLink()->IsEnabled());
    EXPECT_FALSE(panel->GetHangupLink()->IsEnabled());

    for (const gui::MenuCallOperation operation :
         {gui::MenuCallOperation::kAnswer, gui::MenuCallOperation::kHangup,
          gui::MenuCallOperation::kHoldResume, gui::MenuCallOperation::kRecord,
          gui::MenuCallOperation::kAddToMeet, gui::MenuCallOperation::kPark,
          gui::MenuCallOperation::kRequeue}) {
        panel->OnCallOperation(operation);
    }
    for (int index : {0, 1, 2, 3}) panel->OnCallOptionSelected(index);
    EXPECT_EQ(call->received, std::vector<std::string>{});

    // Recordable: the record operation asks for a recording.
    call->recordingAvailability = 1;
    panel->OnCallOperation(gui::MenuCallOperation::kRecord);
    EXPECT_EQ(call->received, std::vector<std::string>{"record"});
}

}  // namespace
