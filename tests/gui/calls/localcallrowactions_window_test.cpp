// Acting on a call from its row under Xvfb, over real calls against SIPp on loopback: the
// numbered operations against the call's guards, transfers started from the row and completed
// on another row, dragging one call onto another, the row's indicators, moving a call to an
// answer place and launching the user's external applications for it.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/uiaction.h>

#include "engine/core/remoteid.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/draggesture.h"
#include "kit/menudriver.h"
#include "localcallrowtest.h"
#include "scriptedmeet.h"
#include "toolkit/bitmapdropdownbutton.h"
#include "toolkit/bitmapdropdownevents.h"
#include "toolkit/transferdataobject.h"

namespace {

using namespace std::chrono_literals;
using callstest::LocalCallRowTest;
using State = mdl::ILocalCallChannel::State;
using Lines = callstest::Lines;
using guitest::DragGesture;

const std::wstring kMicrophoneCard =
    L"!No microphone signal detected. Please check your microphone.";

// A point on `window` itself, left of its first controls, in screen coordinates.
wxPoint ScreenPointIn(wxWindow* window) {
    return window->ClientToScreen(wxPoint(3, window->GetSize().y / 2));
}

class LocalCallRowActionsTest : public LocalCallRowTest {
protected:
    // A connected call to the SIPp callee that follows holds and takes one REFER to a target
    // matching `referTo`, whose answer is `outcome`; its row is the selected one.
    void ConnectCall(const std::string& referTo, const std::string& outcome = "200 OK") {
        CallSipp("invite_reinvites_refer_uas.xml", {{"REFERTO", referTo}, {"OUTCOME", outcome}});
        call_->SetAppStateManager(&appState_);
        ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    }
    // Moves the clock on a step and runs what that set off: what a call would do next.
    void Settle() {
        gui_.AdvanceBy(100ms);
        guitest::Settle();
    }
    // A second call to its own SIPp callee, in a row of its own; its states go to `heard_` as
    // "other status N".
    gui::LocalCallListItem* AddOtherCall(const std::string& scenario,
                                         const std::vector<std::string>& arguments = {}) {
        other_ = Place(BobAt(StartSipp(scenario, arguments)), L"2");
        other_->SetAppStateManager(&appState_);
        otherStates_ = other_->ConnectStateChanged([this](const auto& call) {
            heard_.push_back("other status " + std::to_string(call->GetState()));
        });
        gui::LocalCallListItem* row = AddRow(other_);
        other_->InitOutgoing();
        return row;
    }
    // The transfer a contact row would complete with the flags the row left for it.
    mdl::ICallControl::OperationResult PickTarget(const std::string& target) {
        return call_->TransferTo(mdl::RemoteId(sip::NameAddr(target), false),
                                 options_.transferBypassDiversion, options_.transferToVoicemail,
                                 true);
    }
    // Hangs the observed call up; its BYE goes on the tick after it ended.
    void HangUp() {
        call_->Hangup();
        ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
        gui_.AdvanceBy(10ms);
        EXPECT_TRUE(AwaitSipps()) << Logs();
    }
    // The cards as the side panel shows them, the calling card left out.
    std::vector<std::wstring> NoticeCards() const {
        std::vector<std::wstring> shown;
        for (const std::wstring& card : ShownCards())
            if (card.rfind(L"Calling ", 0) != 0) shown.push_back(card);
        return shown;
    }
    // The notice cards but the silent microphone's: the test's silent sound device makes a
    // call report one once it has run a while.
    std::vector<std::wstring> CardsButMicrophone() const {
        std::vector<std::wstring> shown;
        for (const std::wstring& card : NoticeCards())
            if (card.rfind(L"!No microphone", 0) != 0) shown.push_back(card);
        return shown;
    }

    std::shared_ptr<mdl::LocalCallChannel> other_;
    mdl::ICallControl::Connection otherStates_;
};

// On a connected call the numbered operations act only where the call's guards allow them; the
// transfer operations write their two flags before they start the transfer, and only then.
TEST_F(LocalCallRowActionsTest, NumberedOperationsActOnlyWhereTheCallAllowsThem) {
    account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings><call-park-uri>sip:park@lab.test</call-park-uri>"
        "</configuration-settings></user-info>"));
    auto meet = std::make_shared<callstest::ScriptedMeet>();
    meet_ = meet;
    ConnectCall("&lt;sip:park@lab.test&gt;");

    // Answer on a connected call, no such operation (8, 11), a call from no queue and a meet
    // that takes no call now.
    for (const int op : {0, 8, 11, 10, 4, -1}) {
        SCOPED_TRACE(op);
        Step();
        Row()->DoCallAction(op);
        Settle();
        EXPECT_EQ(heard_, Lines{});
        EXPECT_EQ(call_->GetState(), State::kConnected);
    }
    EXPECT_EQ(call_->GetRecordingState(), 0);
    EXPECT_EQ(meet->asked, std::vector<std::string>{});

    const struct {
        int op;
        State reached;
        bool bypass, voicemail;
    } steps[] = {
        {2, State::kOnHold, true, true},     // hold: the flags stay as they were
        {2, State::kConnected, true, true},  // resume
        {5, State::kTransferring, false, false}, {6, State::kTransferring, true, false},
        {7, State::kTransferring, false, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.op);
        options_.transferBypassDiversion = options_.transferToVoicemail = true;
        Step();
        Row()->DoCallAction(step.op);
        if (step.reached != call_->GetState()) {
            ASSERT_TRUE(AwaitTicking("status " + std::to_string(step.reached))) << Logs();
        }
        Settle();
        EXPECT_EQ(call_->GetState(), step.reached);
        EXPECT_EQ(options_.transferBypassDiversion, step.bypass);
        EXPECT_EQ(options_.transferToVoicemail, step.voicemail);
        if (step.reached == State::kTransferring) {
            // The Cancel link ends the set-up and leaves the call held; hold and resume then
            // mean "resume".
            EXPECT_EQ(appState_.GetTransferCall(), call_.get());
            Step();
            Row()->CancelTransfer();
            ASSERT_TRUE(AwaitTicking("status 6")) << ::testing::PrintToString(heard_);
            gui_.AdvanceBy(20ms);
            EXPECT_EQ(appState_.GetTransferCall(), nullptr);
            Step();
            Row()->DoCallAction(2);
            ASSERT_TRUE(AwaitTicking("status 5")) << ::testing::PrintToString(heard_);
        }
    }

    meet->takesCalls = true;
    Row()->DoCallAction(4);
    EXPECT_EQ(meet->asked, std::vector<std::string>{"add 1"});

    // Park: held, referred to the park server, hung up once it answered.
    Step();
    Row()->DoCallAction(9);
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The row's own buttons act without asking: hold and resume, and the ringer button, which
// silences the ringing of an incoming call and offers to unmute it.
TEST_F(LocalCallRowActionsTest, TheRingerButtonSilencesTheRingerOfAnIncomingCall) {
    CallIn("\"Reception\" <sip:bob@lab.test>", "X-Unrelated: 1");
    ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
    alerts_->heard.clear();
    Click(FindButton("Mute Ringer"));
    EXPECT_EQ(alerts_->heard, Lines{"stop"});
    ASSERT_NE(FindButton("Unmute Ringer"), nullptr);
    Click(FindButton("Unmute Ringer"));
    EXPECT_NE(FindButton("Mute Ringer"), nullptr);
    Click(FindButton("Answer Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    // On a connected call the ringer has nothing to silence.
    alerts_->heard.clear();
    wxCommandEvent ringer(wxEVT_BUTTON, gui::LocalCallListItem::kRingerId);
    Row()->GetEventHandler()->ProcessEvent(ringer);
    EXPECT_EQ(alerts_->heard, Lines{});
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A right click on the row opens its menu: each item enabled as the call allows it, the hold
// item named "Resume" while the call is held, and the item chosen acts on the call.
TEST_F(LocalCallRowActionsTest, TheRowsMenuOffersWhatTheCallAllowsAndActsOnIt) {
    ConnectCall("&lt;sip:dave@lab.test&gt;");
    const struct {
        std::vector<wxString> offered;
        int downs;
        State reached;
    } steps[] = {
        {{"Answer (off)", "Hold", "Hang up"}, 0, State::kConnected},
        {{"Answer (off)", "Hold", "Hang up"}, 1, State::kOnHold},
        {{"Answer (off)", "Resume", "Hang up"}, 1, State::kConnected},
        {{"Answer (off)", "Hold", "Hang up"}, 2, State::kTerminated},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE(step.downs);
        // What the connect reported must not answer for the state this step awaits.
        Step();
        guitest::MenuDriver driver(Row(), step.downs);
        // Each click a little below or above the last: two at one spot within the double-click
        // time are a double click, which opens no menu.
        const wxPoint at = Row()->ScreenToClient(ScreenPointIn(Row())) + wxPoint(0, i % 2 * 12);
        guitest::Click(Row(), at, wxMOUSE_BTN_RIGHT);
        ASSERT_TRUE(guitest::PumpUntil([&] { return !driver.Items().empty(); })) << Logs();
        std::vector<wxString> offered;
        for (const auto& item : driver.Items())
            offered.push_back(item.label + (item.enabled ? "" : " (off)"));
        EXPECT_EQ(offered, step.offered);
        if (step.reached == State::kTerminated) {
            ASSERT_TRUE(AwaitStatus(step.reached)) << Logs();
        } else {
            if (step.reached != call_->GetState()) {
                ASSERT_TRUE(AwaitState(step.reached)) << Logs();
            }
            Settle();
            EXPECT_EQ(call_->GetState(), step.reached);
        }
    }
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A transfer started from the row reaches the target a contact row picks with the flags the
// row left: none from the transfer button, the bypass from its drop-down entry, voicemail from
// the Call menu. A refusal reported in the transfer's NOTIFY shows a card, the notice line and
// the error tone; a success renames the status line.
TEST_F(LocalCallRowActionsTest, ATransferCarriesItsFlagsToThePickedTargetAndShowsItsOutcome) {
    const struct {
        std::string label;
        std::string referTo;
        std::string outcome;
    } cases[] = {
        {"button", "&lt;sip:dave@lab.test&gt;", "200 OK"},
        {"bypass", "&lt;sip:dave@lab.test;diversion-bypass=true&gt;", "200 OK"},
        {"voicemail", "&lt;sip:dave@lab.test;transfer-to-voicemail=true&gt;", "486 Busy Here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        settings_.Seed(L"/configuration/transferDiversionBypass",
                       c.label == "bypass" ? L"1" : L"0");
        ConnectCall(c.referTo, c.outcome);
        Step();
        if (c.label == "button") {
            Click(FindButton("Activate Transfer"));
        } else if (c.label == "bypass") {
            wxBitmapDropdownButton* dropdown = nullptr;
            for (wxWindow* child : Row()->GetChildren())
                if (auto* found = dynamic_cast<wxBitmapDropdownButton*>(child)) dropdown = found;
            ASSERT_NE(dropdown, nullptr);
            wxBitmapDropdownMenuEvent chosen(wxEVT_BITMAP_DROPDOWN_MENU, dropdown->GetId(), 1);
            dropdown->GetEventHandler()->ProcessEvent(chosen);
        } else {
            Row()->DoCallAction(7);
        }
        ASSERT_TRUE(AwaitState(State::kTransferring)) << Logs();
        alerts_->heard.clear();
        Step();
        EXPECT_NE(PickTarget("<sip:dave@lab.test>"), mdl::ICallControl::NotAllowed);
        if (c.outcome == "200 OK") {
            ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
            // The BYE goes on the next tick.
            gui_.AdvanceBy(10ms);
            // The finished transfer is confirmed by a card that outlives the row.
            const std::vector<std::wstring> confirmed{L"Transferring " + Name() +
                                                      L" to dave@lab.test"};
            EXPECT_TRUE(AwaitTicking([&] { return NoticeCards() == confirmed; }))
                << ::testing::PrintToString(NoticeCards());
            for (mdl::IZiruDerItem* card : cards_->GetItems()) card->RequestClose();
        } else {
            const auto failure = [this] {
                for (const std::wstring& card : NoticeCards())
                    if (card.rfind(L"!Transfer of ", 0) == 0) return card;
                return std::wstring();
            };
            ASSERT_TRUE(AwaitTicking([&] { return !failure().empty(); }))
                << ::testing::PrintToString(NoticeCards()) << Logs();
            guitest::Settle();
            // The card and the notice name the call's party and the target as they are.
            EXPECT_EQ(failure(), L"!Transfer of " + Name() + L" to dave@lab.test failed. ");
            EXPECT_TRUE(Row()->IsNoticeShown());
            EXPECT_EQ(Row()->GetNoticeLabel(), "Transfer to dave@lab.test failed");
            EXPECT_EQ(alerts_->heard, Lines{"error"});
            call_->Hangup();
            ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
            gui_.AdvanceBy(10ms);
            for (mdl::IZiruDerItem* card : cards_->GetItems()) card->RequestClose();
        }
        ASSERT_TRUE(AwaitSipps()) << Logs();
        gui_.AdvanceBy(2000ms);
        list_->RemoveAllItems();
    }
}

// A transfer started from the row holds the call and shows what to do next: the transfer notice
// with its Cancel link, the instruction card and the hold card. Cancel leaves the call held, as
// an ordinary held call, and the notices go with the transfer.
TEST_F(LocalCallRowActionsTest, AStartedTransferShowsItsNoticesUntilItIsCancelled) {
    ConnectCall("&lt;sip:nobody@lab.test&gt;");
    Step();
    Click(FindButton("Activate Transfer"));
    ASSERT_TRUE(AwaitState(State::kTransferring)) << Logs();
    std::vector<std::wstring> shown = ShownCards();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown,
              (std::vector<std::wstring>{
                  L"Please pick a Contact or an active Call and press the transfer_small_n.png "
                  L"symbol. ",
                  L"Transfer of " + Name() + L" started. [Cancel]",
                  Name() + L" on hold[Resume]",
              }));
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    EXPECT_EQ(Background(), callstest::kNormalBackground);
    EXPECT_EQ(FindButton("Activate Transfer"), nullptr);

    frame_->Layout();
    guitest::Settle();
    gui::LinkButton* cancel = FindLink("Cancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->IsShownOnScreen());
    Step();
    Click(cancel);
    ASSERT_TRUE(AwaitState(State::kOnHold)) << Logs();
    EXPECT_EQ(heard_, (Lines{"status 6", "transfer failed"}));
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
    EXPECT_NE(FindButton("Resume Call"), nullptr);
    EXPECT_EQ(Row()->GetStatusLabel(), call_->GetStateText());
    HangUp();
}

// Transfer, then "Transfer to here" on a second call's row: the first call is referred to the
// second's party with Replaces; both rows offer nothing more once the calls have gone.
TEST_F(LocalCallRowActionsTest, TransferToHereOnASecondRowCompletesAnAttendedTransfer) {
    gui::LocalCallListItem* target = AddOtherCall("refer_attended_target_uas.xml");
    ASSERT_TRUE(Await("other status 5")) << Logs();
    CallSipp("refer_attended_transferee_uas.xml", {});
    call_->SetAppStateManager(&appState_);
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    ASSERT_NE(FindButton("Activate Transfer"), nullptr);
    Click(FindButton("Activate Transfer"));
    ASSERT_TRUE(AwaitState(State::kTransferring)) << Logs();
    guitest::Settle();
    auto* here =
        dynamic_cast<wxWindow*>(target->FindWindow(gui::LocalCallListItem::kTransferHereId));
    ASSERT_NE(here, nullptr);
    EXPECT_TRUE(here->IsShownOnScreen());
    // The transferred call's own row never offers itself, so it never made the button.
    EXPECT_EQ(Row()->FindWindow(gui::LocalCallListItem::kTransferHereId), nullptr);
    Screenshot("row-transfer-pending.png");
    Click(here);
    ASSERT_TRUE(Await("other status 6")) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_.back(), "transfer succeeded");
    ASSERT_TRUE(Await("other status 11")) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// "Transfer to here" with no call being transferred does nothing.
TEST_F(LocalCallRowActionsTest, TransferToHereWithoutATransferDoesNothing) {
    ConnectCall("&lt;sip:dave@lab.test&gt;");
    Step();
    Row()->TransferHere();
    Settle();
    EXPECT_EQ(heard_, Lines{});
    HangUp();
}

// Dropping a payload on a row resolves its id among the present calls: an ended call, a failed
// call still listed (it cannot transfer), a foreign id, the row's own call and an over-long
// payload are refused; the other call's row,
// dragged there with the mouse, transfers that call to the target's party.
TEST_F(LocalCallRowActionsTest, ADropTransfersOnlyAPresentOtherCallThatCanGo) {
    gui::LocalCallListItem* target = AddOtherCall("refer_attended_target_uas.xml");
    ASSERT_TRUE(Await("other status 5")) << Logs();
    // A call that ended: its id names nothing any more.
    auto ended = Place(
        BobAt(StartSippFilled("invite_refused_uas.xml",
                              {{"STATUS", "486"}, {"REASON", "Busy Here"}, {"RING_MS", "10"}})),
        L"3");
    ended->InitOutgoing();
    ASSERT_TRUE(gui_.RunUntil([&] { return ended->GetState() == State::kFailed; }, kWait))
        << Logs();
    gui_.AdvanceBy(6000ms);
    CallSipp("refer_attended_transferee_uas.xml", {});
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    retries_.listed = {{L"1", shown_}, {L"2", other_}};

    auto* drop = dynamic_cast<gui::LocalCallListItem::DropTarget*>(target->GetDropTarget());
    ASSERT_NE(drop, nullptr);
    const std::string tooLong(2048, 'x');
    const struct {
        std::string label;
        std::string payload;
        bool endedListed;
    } refused[] = {{"ended call", "3", false},
                   {"failed call still listed", "3", true},
                   {"foreign id", "sip:carol@lab.test", false},
                   {"own call", "2", false},
                   {"2 KB", tooLong, false}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        if (c.endedListed)
            retries_.listed[L"3"] = ended;
        else
            retries_.listed.erase(L"3");
        Step();
        auto* data = static_cast<gui::TransferDataObject*>(drop->GetDataObject());
        data->SetData(c.payload.size(), c.payload.data());
        EXPECT_EQ(drop->TransferReceivedCall(wxDragMove), wxDragNone);
        Settle();
        EXPECT_EQ(heard_, Lines{});
        EXPECT_EQ(NoticeCards(), std::vector<std::wstring>{});
    }

    // A real drag of the first call's row onto the target's: the first call is asked to
    // transfer itself to the target's call.
    Step();
    DragGesture gesture(ScreenPointIn(Row()), ScreenPointIn(target));
    ASSERT_TRUE(gesture.Press(Row()));
    // The pressed pointer's first move starts the drag, which runs a loop of its own until the
    // drop: the gesture's timer carries the pointer over within it and lets go.
    gesture.Start();
    wxUIActionSimulator().MouseMove(gesture.From() + wxPoint(6, 0));
    ASSERT_TRUE(guitest::PumpUntil([&] { return gesture.Released(); })) << Logs();
    guitest::AwaitPainted();
    Screenshot("row-drag.png");
    ASSERT_TRUE(Await("other status 6")) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_.back(), "transfer succeeded");
    ASSERT_TRUE(Await("other status 11")) << Logs();
    EXPECT_EQ(NoticeCards().size(), 1u);
    EXPECT_EQ(NoticeCards()[0].rfind(L"Attended transfer: ", 0), 0u);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The quality meter by the call's measured quality, the notice line by kind, and the cards of
// a silent microphone, a refused recording and the call's own notices.
TEST_F(LocalCallRowActionsTest, TheIndicatorsFollowTheCallsReports) {
    ConnectCall("&lt;sip:dave@lab.test&gt;");
    EXPECT_EQ(Row()->GetQualityToolTip(), "The network quality is very low.");
    const struct {
        int percent;
        const char* word;
        int level;
    } qualities[] = {{100, "excellent", 18}, {96, "excellent", 18}, {95, "very good", 15},
                     {91, "very good", 15},  {90, "good", 11},      {86, "good", 11},
                     {85, "fair", 8},        {81, "fair", 8},       {80, "low", 0},
                     {66, "low", 0},         {65, "very low", 0},   {-5, "very low", 0}};
    for (const auto& q : qualities) {
        Row()->UpdateNetworkQuality(q.percent);
        EXPECT_EQ(Row()->GetQualityToolTip(), wxString("The network quality is ") + q.word + ".")
            << q.percent;
        EXPECT_EQ(Row()->GetQualityLevel(), q.level) << q.percent;
    }

    const struct {
        int kind;
        std::wstring text;
        wxString shownText;
        bool shown;
    } notices[] = {{1, L"Call dropped", "Call dropped", true},
                   {0, L"Gone", "", false},
                   {2, L"Warned", "Warned", true},
                   {3, L"Kept", "Kept", false}};
    for (const auto& n : notices) {
        Row()->ShowNotice(n.kind, n.text);
        EXPECT_EQ(Row()->GetNoticeLabel(), n.shownText) << n.kind;
        EXPECT_EQ(Row()->IsNoticeShown(), n.shown) << n.kind;
    }

    Row()->OnNoMicrophoneSignal(true);
    Row()->OnNoMicrophoneSignal(true);
    EXPECT_EQ(NoticeCards(), std::vector<std::wstring>{
                                 L"!No microphone signal detected. Please check your microphone."});
    Row()->OnNoMicrophoneSignal(false);
    EXPECT_EQ(NoticeCards(), std::vector<std::wstring>{});

    Row()->OnRecordRequestDone(false, false);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});
    Row()->OnRecordRequestDone(true, false);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{L"!Start Recording Failed"});
    // It closes itself after 30 s; the call's own notices stay for 30 minutes.
    Row()->OnTextNotice(L"Incompatible media");
    gui_.AdvanceBy(31s);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{L"!Incompatible media"});
    gui_.AdvanceBy(30min);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});
    HangUp();
}

// Every call uses the one microphone: when a second call finds it silent too, its card takes
// the place of the first call's card, and it goes with the call that posted it.
TEST_F(LocalCallRowActionsTest, TwoCallsOnASilentMicrophoneShowOneCard) {
    const auto silence = [this](const char* call) {
        return [this, call](const mdl::ILocalCallChannel::ChannelPtr&, bool silent) {
            if (silent) heard_.push_back(std::string(call) + " silent");
        };
    };
    ConnectCall("&lt;sip:dave@lab.test&gt;");
    const mdl::ICallControl::Connection firstSilent =
        call_->ConnectSilentMicrophone(silence("first"));
    ASSERT_TRUE(AwaitTicking("first silent")) << Logs();
    EXPECT_EQ(NoticeCards(), std::vector<std::wstring>{kMicrophoneCard});
    gui::LocalCallListItem* first = Row();

    gui::LocalCallListItem* second =
        AddOtherCall("invite_answer_follow_holds_uas.xml", {"-key", "callee", "bob"});
    const mdl::ICallControl::Connection secondSilent =
        other_->ConnectSilentMicrophone(silence("second"));
    ASSERT_TRUE(Await("other status 5")) << Logs();
    ASSERT_TRUE(AwaitTicking("second silent")) << Logs();
    EXPECT_EQ(NoticeCards(), std::vector<std::wstring>{kMicrophoneCard});
    EXPECT_EQ(first->GetNoMicrophoneCard(), nullptr);
    EXPECT_NE(second->GetNoMicrophoneCard(), nullptr);
    Screenshot("row-two-calls-one-microphone-card.png");

    other_->Hangup();
    ASSERT_TRUE(gui_.AdvanceUntil([this] { return list_->GetItems().size() == 1; }, 5000ms))
        << Logs();
    EXPECT_EQ(NoticeCards(), std::vector<std::wstring>{});
    HangUp();
}

// A call the user put on hold shows no hold card at first; 30 s later it reminds of itself with
// the card, marked for attention, whose Resume link resumes the call and takes the card away.
// A hold resumed before its 30 s have passed is never reminded of.
TEST_F(LocalCallRowActionsTest, ACallLeftOnHoldRemindsOfItselfAfterThirtySeconds) {
    ConnectCall("&lt;sip:nobody@lab.test&gt;");
    Step();
    Click(FindButton("Hold Call"));
    ASSERT_TRUE(AwaitState(State::kOnHold)) << Logs();
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});
    gui_.AdvanceBy(29s);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});
    gui_.AdvanceBy(1s);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{L"!" + Name() + L" on hold[Resume]"});
    Screenshot("row-hold-reminder.png");

    gui::LinkButton* resume = FindLink("Resume");
    ASSERT_NE(resume, nullptr);
    ASSERT_TRUE(resume->IsShownOnScreen());
    Step();
    Click(resume);
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});

    Step();
    Click(FindButton("Hold Call"));
    ASSERT_TRUE(AwaitState(State::kOnHold)) << Logs();
    gui_.AdvanceBy(20s);
    Step();
    Click(FindButton("Resume Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    gui_.AdvanceBy(20s);
    EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});
    HangUp();
}

// A transfer the target refused makes the row blink: its state colour and the other of the normal
// and failed colours take turns every 700 ms until the user acts on the call. Refreshes while it
// blinks start no second rhythm.
TEST_F(LocalCallRowActionsTest, ARefusedTransferMakesTheRowBlinkUntilTheUserActs) {
    const auto look = [](const wxColour& colour) -> std::string {
        if (colour == callstest::kNormalBackground) return "normal";
        if (colour == callstest::kFailedBackground) return "failed";
        if (colour == callstest::kConnectedBackground) return "connected";
        return colour.GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
    };
    // What the screen shows after each of the next four 700 ms steps.
    const auto steps = [&] {
        std::vector<std::string> seen;
        for (int step = 0; step < 4; ++step) {
            gui_.AdvanceBy(700ms);
            guitest::Pump(100ms);
            seen.push_back(look(Background()));
        }
        return seen;
    };
    ConnectCall("&lt;sip:dave@lab.test&gt;", "486 Busy Here");
    EXPECT_FALSE(Row()->IsBlinking());
    Click(FindButton("Activate Transfer"));
    ASSERT_TRUE(AwaitState(State::kTransferring)) << Logs();
    Step();
    EXPECT_NE(PickTarget("<sip:dave@lab.test>"), mdl::ICallControl::NotAllowed);
    ASSERT_TRUE(AwaitTicking([this] {
        return call_->GetState() == State::kOnHold && call_->HasTransferFailed();
    })) << Logs();
    ASSERT_TRUE(Row()->IsBlinking());
    const std::vector<std::string> seen = steps();
    EXPECT_TRUE(seen == (Lines{"normal", "failed", "normal", "failed"}) ||
                seen == (Lines{"failed", "normal", "failed", "normal"}))
        << ::testing::PrintToString(seen);

    const std::size_t timers = gui_.ActiveTimers();
    Row()->UpdateControls();
    Row()->UpdateControls();
    EXPECT_EQ(gui_.ActiveTimers(), timers);
    guitest::Pump(100ms);
    // The refresh showed the state's colour; the failed one comes within two steps.
    for (int step = 0; step < 2 && look(Background()) != "failed"; ++step) {
        gui_.AdvanceBy(700ms);
        guitest::AwaitPainted();
    }
    EXPECT_EQ(look(Background()), "failed");
    Screenshot("row-blink.png");

    Step();
    Click(FindButton("Resume Call"));
    ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    EXPECT_FALSE(Row()->IsBlinking());
    EXPECT_EQ(steps(), (Lines{"connected", "connected", "connected", "connected"}));
    HangUp();
}

// Devices of the user as the move choice names them.
TEST(LocalCallRowHandOver, EachDeviceTypeHasItsMoveChoiceLabel) {
    const auto placeLabel = [](const std::wstring& type) {
        return type == L"desktop" ? std::wstring(L"Desk phone") : type;
    };
    const struct {
        gui::LocalCallListItem::Device device;
        std::wstring label;
    } cases[] = {
        {{L"", L"soft", L""}, L"soft [Dialcraft]"},
        {{L"201", L"desktop", L"Reception"}, L"Desk phone [201, Reception]"},
        {{L"201", L"desktop", L""}, L"Desk phone [201]"},
        {{L"", L"desktop", L"Reception"}, L"Desk phone [Reception]"},
        {{L"", L"desktop", L""}, L"Desk phone"},
        {{L"+4930123", L"mobile", L"x"}, L"mobile [+4930123]"},
        {{L"sip:fax@lab.test", L"fxs", L""}, L"fxs [sip:fax@lab.test]"},
        {{L"tel:+4930555", L"external_pbx", L""}, L"external_pbx [+4930555]"},
        {{L"sip:pbx@lab.test", L"external_pbx", L""}, L"external_pbx"},
        {{L"<not a uri", L"external_pbx", L""}, L"external_pbx"},
        {{L"sip:x@lab.test", L"carphone", L"y"}, L"carphone, [sip:x@lab.test]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::LocalCallListItem::GetMoveChoiceLabel(c.device, placeLabel, L"Dialcraft"),
                  c.label)
            << c.device.type;
}

// A call moved to an answer place chosen by its label is referred there, with the user's own
// name; the answer place of this computer is not offered.
TEST_F(LocalCallRowActionsTest, MovingACallToAnAnswerPlaceRefersItThereWithTheUsersName) {
    provisioned_ = std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><user-id>alice</user-id>"
        "<display-name>Alice Liddell</display-name><answerplaces>"
        "<answerplace type=\"soft\" label=\"This computer\" uri=\"sip:alice@lab.test\"/>"
        "<answerplace type=\"mobile\" label=\"Mobile\" uri=\"sip:+4917012@lab.test\"/>"
        "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:desk@lab.test\"/>"
        "</answerplaces></user-settings></user-info>");
    ConnectCall("&quot;Alice Liddell&quot; *&lt;sip:desk@lab.test&gt;");
    wxChoice* choice = Row()->GetMoveChoice();
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->GetCount(), 2u);
    EXPECT_EQ(choice->GetString(0), "Mobile");
    choice->SetSelection(1);
    Step();
    Click(FindButton("Move Call"));
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The user's external applications as the launcher keeps them; opening one is recorded, and
// the description says how the opening goes: "Broken..." cannot be opened, "Throwing..." throws
// as a template the launcher cannot expand would.
class RecordingApplications final : public mdl::IExternalApplicationHelper {
public:
    std::vector<mdl::ExternalApplication> GetApplications() const override { return list; }
    void SetApplications(const std::vector<mdl::ExternalApplication>& applications) override {
        list = applications;
    }
    void Save() override {}
    bool LaunchApplication(const std::wstring& description,
                           const std::shared_ptr<mdl::ILocalCallChannel>& call) override {
        launched.emplace_back(description, call);
        if (description.rfind(L"Throwing", 0) == 0) throw std::runtime_error("bad template");
        return description.rfind(L"Broken", 0) != 0;
    }
    bool BuildLaunchUri(std::wstring&, const mdl::ExternalApplication&, const std::wstring&,
                        const std::wstring&, const std::wstring&,
                        const std::wstring&) const override {
        return false;
    }

    std::vector<mdl::ExternalApplication> list;
    std::vector<std::pair<std::wstring, std::shared_ptr<mdl::ILocalCallChannel>>> launched;
};

mdl::ExternalApplication Application(const std::wstring& description, bool shortcut = true) {
    mdl::ExternalApplication application;
    application.description = description;
    application.launchUri = L"crmtool:" + description;
    application.showShortcut = shortcut;
    return application;
}

// The launch button shows while some application asks for a shortcut in call rows. One such
// application opens at once; several are offered in a menu below the button, where every
// entry, the twenty-first too, opens the application it names for the row's call. A launch
// that fails or throws is told on a card.
TEST_F(LocalCallRowActionsTest, TheLaunchButtonOpensTheChosenApplicationForTheCall) {
    RecordingApplications applications;
    applications.list = {Application(L"Hidden", false)};
    applications_ = &applications;
    ConnectCall("&lt;sip:dave@lab.test&gt;");
    EXPECT_EQ(FindButton("Launch application"), nullptr);
    const auto launched = [&] {
        std::vector<std::wstring> descriptions;
        for (const auto& [description, call] : applications.launched) {
            EXPECT_EQ(call, shown_) << description;
            descriptions.push_back(description);
        }
        applications.launched.clear();
        return descriptions;
    };
    const auto press = [&](int downs) {
        guitest::MenuDriver driver(Row(), downs);
        wxCommandEvent launch(wxEVT_BUTTON, gui::LocalCallListItem::kLaunchId);
        Row()->GetEventHandler()->ProcessEvent(launch);
        EXPECT_TRUE(guitest::PumpUntil([&] { return driver.Opened(); }));
        std::vector<wxString> labels;
        for (const auto& item : driver.Items()) labels.push_back(item.label);
        return labels;
    };

    applications.list.push_back(Application(L"CRM"));
    Row()->UpdateControls();
    Click(FindButton("Launch application"));
    EXPECT_TRUE(guitest::PumpUntil([&] { return !applications.launched.empty(); }));
    EXPECT_EQ(launched(), std::vector<std::wstring>{L"CRM"});

    applications.list.clear();
    // The menu shows "&" as it is: it stores it doubled.
    applications.list.push_back(Application(L"R&D notes"));
    std::vector<wxString> offered{"R&&D notes"};
    for (int i = 2; i <= 21; ++i) {
        applications.list.push_back(Application(L"Unlisted " + std::to_wstring(i), false));
        applications.list.push_back(Application(L"Tool " + std::to_wstring(i)));
        offered.push_back(wxString::Format("Tool %d", i));
    }
    const struct {
        int downs;
        std::vector<std::wstring> opened;
    } choices[] = {{1, {L"R&D notes"}}, {21, {L"Tool 21"}}, {2, {L"Tool 2"}}, {0, {}}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.downs);
        EXPECT_EQ(press(choice.downs), offered);
        EXPECT_EQ(launched(), choice.opened);
    }

    const struct {
        std::wstring description;
        std::wstring card;
    } failures[] = {
        {L"Broken & %2%",
         L"!Failed to launch the application named Broken & %2%. Please check "
         L"the URI"},
        {L"Throwing", L"!Failed to launch the application. Please check your URI's"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.description);
        applications.list = {Application(failure.description)};
        wxCommandEvent launch(wxEVT_BUTTON, gui::LocalCallListItem::kLaunchId);
        Row()->GetEventHandler()->ProcessEvent(launch);
        EXPECT_EQ(launched(), std::vector<std::wstring>{failure.description});
        EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{failure.card});
        // The card closes itself after half an hour; the row stays as it was.
        gui_.AdvanceBy(30min);
        EXPECT_EQ(CardsButMicrophone(), std::vector<std::wstring>{});
        EXPECT_EQ(call_->GetState(), State::kConnected);
    }
    HangUp();
}

// How a connected call came to be: answered from its ringing row, or placed.
struct Connected {
    const char* label;
    bool answered;
};

class ConnectedRowTest : public LocalCallRowActionsTest,
                         public testing::WithParamInterface<Connected> {};

// The call buttons are made as they are first offered, whichever state comes first; a connected
// call offered every one of them has them in the one order on the line, for Tab and the arrow
// keys (the row's windows in order) and for screen readers (the order GTK holds them in), between
// the move line and the status icons. A button the call no longer offers is gone.
TEST_P(ConnectedRowTest, HasItsButtonsInTheirOrderHoweverTheyCame) {
    account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings><call-park-uri>sip:park@lab.test</call-park-uri>"
        "</configuration-settings></user-info>"));
    auto meet = std::make_shared<callstest::ScriptedMeet>();
    meet->takesCalls = true;
    meet_ = meet;
    RecordingApplications applications;
    applications.list = {Application(L"CRM")};
    applications_ = &applications;
    ProvisionAnswerPlaces();
    if (GetParam().answered) {
        CallIn("\"Reception\" <sip:bob@lab.test>", "X-Unrelated: 1");
        ASSERT_TRUE(AwaitState(State::kRinging)) << Logs();
        ASSERT_TRUE(guitest::PumpUntil([this] { return FindButton("Answer Call") != nullptr; }));
        Click(FindButton("Answer Call"));
        ASSERT_TRUE(AwaitState(State::kConnected)) << Logs();
    } else {
        ConnectCall("&lt;sip:dave@lab.test&gt;");
    }

    const std::vector<std::wstring> shown = {
        L"Open Keypad", L"Start Record", L"Activate Transfer", L"Add Call to Meet",
        L"Park Call",   L"Hold Call",    L"Hang up Call",      L"Launch application"};
    std::vector<std::wstring> withMove = {L"Move Call"};
    withMove.insert(withMove.end(), shown.begin(), shown.end());
    EXPECT_EQ(ShownButtons(), withMove);
    // The row's windows from the move choice on, buttons by their tooltips: in the row's order,
    // which the keys follow, and in the order GTK holds them, which screen readers follow.
    const auto name = [](wxWindow* window) {
        const auto* button = dynamic_cast<wxBitmapButtonEx*>(window);
        return (button != nullptr ? button->GetToolTipText() : window->GetName()).ToStdWstring();
    };
    std::vector<std::wstring> windows;
    std::map<GtkWidget*, wxWindow*> widgets;
    for (wxWindow* child : Row()->GetChildren()) {
        if (child == Row()->GetMoveChoice()) windows.clear();
        windows.push_back(name(child));
        widgets[child->GetHandle()] = child;
    }
    std::vector<std::wstring> widgetOrder;
    GList* children = gtk_container_get_children(GTK_CONTAINER(Row()->GetHandle()));
    for (GList* child = children; child != nullptr; child = child->next) {
        wxWindow* window = widgets[static_cast<GtkWidget*>(child->data)];
        if (window == Row()->GetMoveChoice()) widgetOrder.clear();
        // The windows a remade line left go after this turn.
        if (window != nullptr && window->IsShown()) widgetOrder.push_back(name(window));
    }
    g_list_free(children);
    const std::vector<std::wstring> order = {
        L"choice",           L"Move Call",  L"Open Keypad", L"Start Record", L"Activate Transfer",
        L"Add Call to Meet", L"Park Call",  L"Hold Call",   L"Hang up Call", L"Launch application",
        L"staticBitmap",     L"bitmapGauge"};
    EXPECT_EQ(windows, order);
    EXPECT_EQ(widgetOrder, order);
    // The call buttons left to right on one line, in the windows' order.
    wxRect previous;
    for (const std::wstring& toolTip : shown) {
        const wxRect at = FindButton(toolTip)->GetRect();
        if (!previous.IsEmpty()) {
            EXPECT_EQ(at.y, previous.y) << toolTip;
            EXPECT_GT(at.x, previous.GetRight()) << toolTip;
        }
        previous = at;
    }
    if (GetParam().answered) {
        ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
        EXPECT_TRUE(AwaitSipps()) << Logs();
    } else {
        HangUp();
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ConnectedRowTest,
                         testing::Values(Connected{"answered", true}, Connected{"placed", false}),
                         [](const testing::TestParamInfo<Connected>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
