// The meet row under Xvfb: its count, leg state and participant lines from the meet as the
// test scripts it, and participants taken out by real calls that replace their dialogs with
// the conference server (SIPp endpoints on loopback).
#include <wx/statbmp.h>

#include "calls/calllistwindow.h"
#include "calls/localcallsizer.h"
#include "calls/localconfcalllistitem.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/menudriver.h"
#include "localcallrowtest.h"
#include "scriptedmeet.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/messagedialog.h"

namespace {

using namespace std::chrono_literals;
using callstest::LocalCallRowTest;
using callstest::ScriptedMeet;
using State = mdl::ILocalCallChannel::State;

mdl::AdHocConfParticipant Participant(const std::wstring& name, const std::wstring& entity,
                                      const std::wstring& endpoint = L"",
                                      const std::wstring& callId = L"",
                                      const std::wstring& status = L"connected") {
    mdl::AdHocConfParticipant participant{name, entity, {}};
    if (!endpoint.empty())
        participant.endpoints.push_back({endpoint, status, L"focus-tag", L"their-tag", callId});
    return participant;
}

class MeetRowTest : public LocalCallRowTest {
protected:
    void SetUp() override {
        LocalCallRowTest::SetUp();
        provisioned_ = std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id>"
            "<display-name>Alice Liddell</display-name></user-settings>"
            "<sip-server-settings><domain>lab.test</domain></sip-server-settings></user-info>");
        meet_ = meet_double_;
        meet_double_->SetLeg(State::kConnected, L"Connected");
        row_ = new gui::LocalConfCallListItem(
            list_, list_,
            gui::LocalConfCallListItem::Services{.meet = meet_double_,
                                                 .localCalls = &retries_,
                                                 .remoteSettings = [this] { return provisioned_; },
                                                 .cards = cards_});
        list_->AddItem(row_);
        list_->SelectItem(row_, true);
        frame_->Layout();
    }
    void TearDown() override {
        if (row_->GetQuestion() != nullptr) row_->GetQuestion()->Destroy();
        LocalCallRowTest::TearDown();
    }
    // Each participant line as shown: name, then status.
    std::vector<std::wstring> ShownLines() const {
        std::vector<std::wstring> shown;
        for (const auto& [participant, line] : row_->GetParticipantLines())
            shown.push_back(line->GetNameLabel().ToStdWstring() + L" | " +
                            line->GetStatusLabel().ToStdWstring());
        return shown;
    }
    gui::LocalCallSizer* LineOf(const std::wstring& entity) const {
        for (const auto& [participant, line] : row_->GetParticipantLines())
            if (participant.entity == entity) return line;
        return nullptr;
    }
    void PressHangup(gui::LocalCallSizer* line) {
        wxCommandEvent press(wxEVT_BUTTON, line->GetId());
        row_->GetEventHandler()->ProcessEvent(press);
    }
    // Opens the row's menu as a right-click at `point` of the row would, chooses from it with
    // `downs` (as guitest::MenuDriver does) and tells what it offered, " (off)" after an item
    // that cannot be chosen.
    std::vector<wxString> MenuAt(wxPoint point, int downs) {
        guitest::MenuDriver driver(row_, downs);
        wxContextMenuEvent open(wxEVT_CONTEXT_MENU, row_->GetId(), row_->ClientToScreen(point));
        open.SetEventObject(row_);
        row_->GetEventHandler()->ProcessEvent(open);
        EXPECT_TRUE(driver.Opened());
        std::vector<wxString> offered;
        for (const auto& item : driver.Items())
            offered.push_back(item.label + (item.enabled ? "" : " (off)"));
        return offered;
    }
    // A SIPp endpoint of a participant: it takes the INVITE replacing `callId`.
    std::wstring Endpoint(const std::string& callId) {
        const std::uint16_t port =
            StartSippFilled("invite_replaces_bye_uas.xml", {{"CALLID", callId}});
        return L"sip:carol@127.0.0.1:" + std::to_wstring(port) + L";transport=tcp";
    }

    std::shared_ptr<ScriptedMeet> meet_double_ = std::make_shared<ScriptedMeet>();
    gui::LocalConfCallListItem* row_ = nullptr;
};

// The count, the leg's state and one line per participant, "(You)" on the user's own; lines
// come and go with the participants.
TEST_F(MeetRowTest, TheRowCountsTheCallsAndListsEachParticipant) {
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Bob", L"sip:bob@lab.test", L"sip:b@x", L"c2"),
         Participant(L"Carol", L"sip:carol@lab.test", L"sip:c@x", L"c3", L"on-hold")});
    EXPECT_EQ(row_->GetCountLabel(), "3 call(s) in meeting");
    EXPECT_EQ(row_->GetStateLabel(), "Connected");
    EXPECT_EQ(ShownLines(), (std::vector<std::wstring>{L"Alice Liddell (You) | Connected",
                                                       L"Bob | Connected", L"Carol | on-hold"}));
    // Each line marks its participant's identity as asserted by the server.
    int marks = 0;
    for (wxWindow* child : row_->GetChildren())
        if (dynamic_cast<wxStaticBitmap*>(child) != nullptr &&
            child->GetToolTipText() == "The identity is asserted by the server")
            ++marks;
    EXPECT_EQ(marks, 3);
    Screenshot("meet-row.png");
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test"), Participant(L"Dave", L"sip:dave@lab.test")});
    EXPECT_EQ(row_->GetCountLabel(), "2 call(s) in meeting");
    // A line keeps the participant it was made for: Alice stays connected.
    EXPECT_EQ(ShownLines(),
              (std::vector<std::wstring>{L"Alice Liddell (You) | Connected", L"Dave | "}));
    meet_double_->SetLeg(State::kOnHold, L"On Hold");
    meet_double_->canResume = true;
    meet_double_->SetLeg(State::kOnHold, L"On Hold");
    wxCommandEvent hold(wxEVT_BUTTON, gui::LocalConfCallListItem::kHoldId);
    row_->GetEventHandler()->ProcessEvent(hold);
    EXPECT_EQ(meet_double_->asked, std::vector<std::string>{"resume"});
    meet_double_->End();
    guitest::Pump(100ms);
    EXPECT_TRUE(list_->GetItems().empty());
}

// Two participants hung up one after the other: each replacing call reaches its endpoint, is
// hung up once connected, and the first is not dropped by the second.
TEST_F(MeetRowTest, EachParticipantHungUpIsReplacedAndThenLeft) {
    const std::wstring bob = Endpoint("dialog-bob");
    const std::wstring carol = Endpoint("dialog-carol");
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Bob", L"sip:bob@lab.test", bob, L"dialog-bob"),
         Participant(L"Carol", L"sip:carol@lab.test", carol, L"dialog-carol")});
    PressHangup(LineOf(L"sip:bob@lab.test"));
    PressHangup(LineOf(L"sip:carol@lab.test"));
    EXPECT_EQ(row_->GetParticipantHangupCount(), 2u);
    ASSERT_EQ(retries_.placed.size(), 2u);
    // Each is hung up on the tick after it connected; both endpoints see the INVITE with
    // Replaces, then the BYE.
    ASSERT_TRUE(AwaitTicking([this] {
        return retries_.placed[0]->GetState() == State::kTerminated &&
               retries_.placed[1]->GetState() == State::kTerminated;
    })) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(meet_double_->asked, std::vector<std::string>{});
}

// An endpoint the server names that is no SIP address cannot be called: a card says so and
// nothing else happens.
TEST_F(MeetRowTest, AParticipantWhoseEndpointIsNoAddressCannotBeHungUp) {
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Bob", L"sip:bob@lab.test", L"<<not an address", L"c2"),
         Participant(L"Carol", L"sip:carol@lab.test", L"sip:c@x", L"c3")});
    PressHangup(LineOf(L"sip:bob@lab.test"));
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"!Unable to hang up the participant"});
    EXPECT_TRUE(retries_.placed.empty());
    EXPECT_EQ(row_->GetParticipantHangupCount(), 0u);
}

// Leaving: a meet of two ends at once, as does hanging up the user's own line with two; with
// three and a leg, "Hang up all" asks, No ends the meet for everyone and Yes parks the leg.
TEST_F(MeetRowTest, HangingUpAllAsksWhetherTheOthersGoOn) {
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test"), Participant(L"Bob", L"sip:bob@lab.test")});
    PressHangup(LineOf(L"sip:bob@lab.test"));
    EXPECT_EQ(meet_double_->asked, std::vector<std::string>{"disconnect"});
    meet_double_->asked.clear();
    meet_double_->SetParticipants({Participant(L"Alice", L"sip:alice@lab.test"),
                                   Participant(L"Bob", L"sip:bob@lab.test"),
                                   Participant(L"Carol", L"sip:carol@lab.test")});
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        meet_double_->asked.clear();
        PressHangup(LineOf(L"sip:alice@lab.test"));
        ASSERT_NE(row_->GetQuestion(), nullptr);
        EXPECT_EQ(row_->GetQuestion()->GetTitle(), "Hang up Meet?");
        wxCommandEvent answer(wxEVT_BUTTON, yes ? wxID_YES : wxID_NO);
        answer.SetEventObject(row_->GetQuestion());
        row_->GetQuestion()->GetEventHandler()->ProcessEvent(answer);
        guitest::Settle();
        EXPECT_EQ(meet_double_->asked,
                  std::vector<std::string>{yes ? "disconnect park" : "disconnect"});
        EXPECT_EQ(row_->GetQuestion(), nullptr);
    }
    // A meet whose server address cannot be read is not moved.
    meet_double_->parkFailure = [] { throw sip::ParseException("bad focus", "meet", 1); };
    PressHangup(LineOf(L"sip:alice@lab.test"));
    wxCommandEvent yes(wxEVT_BUTTON, wxID_YES);
    row_->GetQuestion()->GetEventHandler()->ProcessEvent(yes);
    guitest::Settle();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"!The meeting server address is invalid"});
}

// The call list shows the meet under its heading from the moment it connects until it ends.
TEST_F(MeetRowTest, TheCallListShowsTheMeetWhileItRuns) {
    list_->RemoveAllItems();
    meet_double_->active = false;
    auto* calls = new gui::CallListWindow(
        nullptr, frame_,
        gui::CallListWindow::Services{.localCalls = &retries_,
                                      .cards = cards_,
                                      .localRows = {.cards = cards_, .meet = meet_double_},
                                      .remoteSettings = [this] { return provisioned_; }});
    frame_->GetSizer()->Add(calls, 1, wxEXPAND);
    gui_.AdvanceBy(20ms);
    EXPECT_EQ(calls->GetMeetRow(), nullptr);
    meet_double_->active = true;
    meet_double_->Connect();
    ASSERT_NE(calls->GetMeetRow(), nullptr);
    EXPECT_EQ(calls->GetItems().size(), 3u);  // heading, meet, no-calls placeholder
    meet_double_->End();
    guitest::Settle();
    EXPECT_EQ(calls->GetMeetRow(), nullptr);
    EXPECT_EQ(calls->GetItems().size(), 1u);
    calls->Destroy();
}

// A right-click on a participant's line offers only "Hang up", which takes that participant
// out; anywhere else on the row offers the leg's Hold (or Resume while held) and "Hang up all".
TEST_F(MeetRowTest, TheMenuOfALineHangsUpItsParticipantAndTheRowsActsOnTheMeet) {
    const std::wstring carol = Endpoint("dialog-carol");
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Bob", L"sip:bob@lab.test"),
         Participant(L"Carol", L"sip:carol@lab.test", carol, L"dialog-carol")});
    frame_->Layout();
    guitest::Settle();
    const struct {
        std::wstring line;  // the participant whose line is clicked; none: the row's own texts
        State leg;
        bool canHold;
        bool canResume;
        int downs;
        std::vector<wxString> offered;
        std::vector<std::string> asked;
        bool question;
    } cases[] = {
        {L"sip:carol@lab.test", State::kConnected, true, false, 1, {"Hang up"}, {}, false},
        {L"", State::kConnected, true, false, 1, {"Hold", "Hang up all"}, {"hold"}, false},
        {L"", State::kConnected, false, false, 0, {"Hold (off)", "Hang up all"}, {}, false},
        {L"", State::kOnHold, false, true, 1, {"Resume", "Hang up all"}, {"resume"}, false},
        {L"", State::kConnected, true, false, 2, {"Hold", "Hang up all"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.offered) + " " + std::to_string(c.downs));
        meet_double_->asked.clear();
        meet_double_->canHold = c.canHold;
        meet_double_->canResume = c.canResume;
        meet_double_->SetLeg(c.leg, c.leg == State::kOnHold ? L"On Hold" : L"Connected");
        wxPoint point(10, 10);
        if (!c.line.empty()) {
            gui::LocalCallSizer* line = LineOf(c.line);
            ASSERT_NE(line, nullptr);
            point = line->GetPosition() + wxPoint(30, line->GetSize().y / 2);
        }
        EXPECT_EQ(MenuAt(point, c.downs), c.offered);
        guitest::Settle();
        EXPECT_EQ(meet_double_->asked, c.asked);
        EXPECT_EQ(row_->GetQuestion() != nullptr, c.question);
        if (row_->GetQuestion() != nullptr) row_->GetQuestion()->Destroy();
        guitest::Settle();
    }
    // Only carol's line placed a call: the one that replaces her dialog, hung up once
    // connected.
    ASSERT_EQ(retries_.placed.size(), 1u);
    ASSERT_TRUE(AwaitTicking([this] {
        return retries_.placed[0]->GetState() == State::kTerminated;
    })) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The row's look follows the meet's leg: its state text (the channel's "Disconnected" without a
// leg), the connected colour only while connected, and the hold button that resumes a held leg
// and is offered only where the leg allows. One call counts as "1 call(s)".
TEST_F(MeetRowTest, TheRowsLookFollowsTheLeg) {
    meet_double_->SetParticipants({Participant(L"Alice", L"sip:alice@lab.test")});
    EXPECT_EQ(row_->GetCountLabel(), "1 call(s) in meeting");
    auto* hold =
        dynamic_cast<wxBitmapButtonEx*>(row_->FindWindow(gui::LocalConfCallListItem::kHoldId));
    ASSERT_NE(hold, nullptr);
    const wxColour white(255, 255, 255);
    const wxColour green(234, 255, 234);
    const struct {
        State leg;
        std::wstring text;
        bool canHold;
        bool canResume;
        wxColour background;
        wxString tooltip;
        bool enabled;
    } cases[] = {
        {State::kTerminated, L"Disconnected", false, false, white, "Hold", false},
        {State::kConnected, L"Connected", true, false, green, "Hold", true},
        {State::kConnected, L"Connected", false, false, green, "Hold", false},
        {State::kOnHold, L"On Hold", false, true, white, "Resume", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + L" " + std::to_wstring(c.canHold) + std::to_wstring(c.canResume));
        meet_double_->canHold = c.canHold;
        meet_double_->canResume = c.canResume;
        meet_double_->SetLeg(c.leg, c.text);
        EXPECT_EQ(row_->GetStateLabel(), c.text);
        EXPECT_EQ(row_->GetBackgroundColour(), c.background);
        EXPECT_EQ(hold->GetToolTipText(), c.tooltip);
        EXPECT_EQ(hold->IsEnabled(), c.enabled);
    }
}

// Lines made after others left still act on their own participants: the button of one and the
// menu of another, added where departed lines were, hang up each its newcomer.
TEST_F(MeetRowTest, LinesAddedAfterOthersLeftHangUpTheirOwnParticipants) {
    const std::wstring dave = Endpoint("dialog-dave");
    const std::wstring erin = Endpoint("dialog-erin");
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Bob", L"sip:bob@lab.test", L"sip:b@x", L"c2"),
         Participant(L"Carol", L"sip:carol@lab.test", L"sip:c@x", L"c3")});
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Dave", L"sip:dave@lab.test", dave, L"dialog-dave")});
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test", L"sip:a@x", L"c1"),
         Participant(L"Dave", L"sip:dave@lab.test", dave, L"dialog-dave"),
         Participant(L"Erin", L"sip:erin@lab.test", erin, L"dialog-erin")});
    frame_->Layout();
    guitest::Settle();
    PressHangup(LineOf(L"sip:dave@lab.test"));
    gui::LocalCallSizer* line = LineOf(L"sip:erin@lab.test");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(MenuAt(line->GetPosition() + wxPoint(30, line->GetSize().y / 2), 1),
              std::vector<wxString>{"Hang up"});
    // Each endpoint takes the INVITE that replaces its own dialog, then the BYE.
    ASSERT_EQ(retries_.placed.size(), 2u);
    ASSERT_TRUE(AwaitTicking([this] {
        return retries_.placed[0]->GetState() == State::kTerminated &&
               retries_.placed[1]->GetState() == State::kTerminated;
    })) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The participant lines show only while the row is selected, those of participants who came
// meanwhile too.
TEST_F(MeetRowTest, TheParticipantLinesShowWhileTheRowIsSelected) {
    meet_double_->SetParticipants(
        {Participant(L"Alice", L"sip:alice@lab.test"), Participant(L"Bob", L"sip:bob@lab.test")});
    const auto shown = [this] {
        std::vector<bool> lines;
        for (const auto& [participant, line] : row_->GetParticipantLines())
            lines.push_back(row_->FindWindow(line->GetId())->IsShown());
        return lines;
    };
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));
    const int selectedHeight = row_->GetSize().y;
    list_->SelectItem(row_, false);
    frame_->Layout();
    EXPECT_EQ(shown(), (std::vector<bool>{false, false}));
    EXPECT_LT(row_->GetSize().y, selectedHeight);
    meet_double_->SetParticipants({Participant(L"Alice", L"sip:alice@lab.test"),
                                   Participant(L"Bob", L"sip:bob@lab.test"),
                                   Participant(L"Carol", L"sip:carol@lab.test")});
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    list_->SelectItem(row_, true);
    frame_->Layout();
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
}

}  // namespace
