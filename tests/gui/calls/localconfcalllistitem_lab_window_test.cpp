// The meet row under Xvfb over alice's real meet: her account signed in to the lab server and
// its registrar, calls to bob's and carol's engines (which follow the focus's REFER and honour
// an INVITE that replaces their dialog with it) added to the meet from their rows, and a SIPp
// focus at the provisioned conference factory reached through the registrar. Writes
// meet-row-lab.png and meet-row-hangup-lab.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "calls/calllistwindow.h"
#include "calls/localcalllistitem.h"
#include "calls/localcallsizer.h"
#include "calls/localconfcalllistitem.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toolkit/messagedialog.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

class MeetRowLabTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        focusPort = testsupport::FreeLoopbackPort();
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "conferenceFactoryUri": "sip:meet@127.0.0.1:)" +
                      std::to_string(focusPort) + R"(;transport=tcp"})");
        for (e2e::HeadlessPhone* phone : {&alice, &bob, &carol}) {
            std::string why;
            ASSERT_TRUE(phone->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        }
        meet = alice.CallManager().GetAdHocConfChannel();
        ASSERT_NE(meet, nullptr);
        const auto settings = [this] {
            return alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
        };
        list = new gui::CallListWindow(
            nullptr, panel,
            gui::CallListWindow::Services{
                .localCalls = &alice.CallManager(),
                .cards = cards,
                .localRows = {.localCalls = &alice.CallManager(), .cards = cards, .meet = meet},
                .remoteSettings = settings});
        sizer->Add(list, 1, wxEXPAND);
        ShowFrame();
        frame->SetSize(wxSize(760, 560));
        // The list wires itself to the engine on its first loop turn, and rebuilds its remote rows.
        EXPECT_TRUE(guitest::PumpUntil([this] { return list->GetRemoteRefreshCount() > 0; }, 10s));
    }
    void TearDown() override {
        // The meet's leg is no call of the call list: it ends with the meet.
        if (meet && meet->IsActive()) meet->Disconnect(false);
        for (e2e::HeadlessPhone* phone : {&alice, &bob, &carol}) {
            phone->CallManager().HangupAllCalls();
            phone->Await([&] { return phone->CallManager().GetCallsCount() == 0; }, 10s);
        }
        FrameTest::TearDown();
    }

    // The focus at the provisioned factory: the factory's leg, alice's subscription, the two
    // parties and the subscriptions it turns down, one from each party's engine (-m 6);
    // `extra` goes to SIPp as well.
    void StartFocus(const std::vector<std::string>& extra = {}) {
        const auto scenario = dir.Path() / "meet_lab_focus_uas.xml";
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/meet_lab_focus_uas.xml", {}, scenario);
        focusMessages = dir.Path() / "focus.messages";
        std::vector<std::string> arguments{
            "-m",   "6",          "-rtp_echo",     "-timeout",
            "150s", "-trace_msg", "-message_file", focusMessages.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        focus = testsupport::StartSippServer(scenario, dir.Path(), focusPort, arguments);
    }
    // A call from alice to `peer`'s user, answered there, and its row.
    gui::LocalCallListItem* Connect(e2e::HeadlessPhone& peer, const std::string& user) {
        auto call = alice.CallManager().CreateOutgoing(
            sip::NameAddr("sip:" + user + "@" + registrar.Domain()), true);
        EXPECT_NE(call, nullptr);
        if (!call) return nullptr;
        EXPECT_TRUE(alice.Await(
            [&] {
                return peer.Incoming() != nullptr && peer.Incoming()->GetState() == State::kRinging;
            },
            20s));
        if (!peer.Incoming()) return nullptr;
        peer.Incoming()->Answer();
        EXPECT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 30s));
        alice.Talk(200ms);
        for (gui::ListItem* item : list->GetItems())
            if (auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
                row != nullptr && row->GetChannel() == call)
                return row;
        ADD_FAILURE() << "no row for the call";
        return nullptr;
    }
    // The rows of alice's calls (the meet's own leg has none).
    int CallRows() const {
        int rows = 0;
        for (gui::ListItem* item : list->GetItems())
            rows += dynamic_cast<gui::LocalCallListItem*>(item) != nullptr ? 1 : 0;
        return rows;
    }
    // bob's and carol's calls added to the meet from their rows, one after the other (bob is
    // the focus's first party); the meet row once it counts all three and the calls that moved
    // into it are gone, so that alice may place a call again.
    gui::LocalConfCallListItem* MeetWithBobAndCarol() {
        gui::LocalCallListItem* toBob = Connect(bob, "bob");
        gui::LocalCallListItem* toCarol = Connect(carol, "carol");
        if (toBob == nullptr || toCarol == nullptr) return nullptr;
        EXPECT_EQ(list->GetMeetRow(), nullptr);
        toBob->DoCallAction(4);
        EXPECT_TRUE(AwaitCount("2 call(s) in meeting")) << FocusTrace();
        toCarol->DoCallAction(4);
        EXPECT_TRUE(AwaitCount("3 call(s) in meeting")) << FocusTrace();
        EXPECT_TRUE(alice.Await(
            [&] { return CallRows() == 0 && alice.CallManager().GetOutgoingCallState(); }, 20s))
            << CallRows();
        return list->GetMeetRow();
    }
    // The participant `user` of the lab's domain as the meet row holds it, and its line.
    std::pair<mdl::AdHocConfParticipant, gui::LocalCallSizer*> LineOf(const std::string& user) {
        const std::string address = "sip:" + user + "@" + registrar.Domain();
        for (const auto& [participant, line] : list->GetMeetRow()->GetParticipantLines())
            if (participant.entity == std::wstring(address.begin(), address.end()))
                return {participant, line};
        ADD_FAILURE() << "no line for " << address;
        return {};
    }
    // Opens the participant lines and presses the hang-up button of `line` with the pointer.
    void PressHangupOf(gui::LocalCallSizer* line) {
        gui::LocalConfCallListItem* row = list->GetMeetRow();
        list->SelectItem(row, true);
        frame->Layout();
        guitest::Settle();
        wxWindow* button = row->FindWindow(line->GetId());
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShownOnScreen());
        ClickOn(button);
    }
    // The cards posted so far, their texts.
    std::vector<std::wstring> ShownCards() const {
        std::vector<std::wstring> shown;
        for (const mdl::IZiruDerItem* card : cards->GetItems()) {
            std::wstring text;
            for (const mdl::IZiruDerItemMember* member : card->GetMembers())
                text += member->GetText();
            shown.push_back(text);
        }
        return shown;
    }
    // Whether the focus received `method` in the dialog `callId`.
    bool FocusReceived(const std::string& method, const std::wstring& callId) const {
        const std::string trace = FocusTrace(false);
        const std::string id(callId.begin(), callId.end());
        const std::string separator = "-----------------------------------------------";
        for (std::size_t at = trace.find(separator); at != std::string::npos;) {
            const std::size_t next = trace.find(separator, at + separator.size());
            const std::string message = trace.substr(at, next - at);
            at = next;
            // "TCP message received [N] bytes :", then the message after blank lines.
            const std::size_t heading = message.find("message received");
            if (heading == std::string::npos) continue;
            const std::size_t request =
                message.find_first_not_of("\r\n", message.find('\n', heading));
            if (request != std::string::npos &&
                message.compare(request, method.size() + 1, method + " ") == 0 &&
                message.find("\nCall-ID: " + id + "\r\n") != std::string::npos)
                return true;
        }
        return false;
    }
    // Each participant line of the meet row as shown: name, then status.
    std::vector<std::wstring> ShownLines() const {
        std::vector<std::wstring> shown;
        for (const auto& [participant, line] : list->GetMeetRow()->GetParticipantLines())
            shown.push_back(line->GetNameLabel().ToStdWstring() + L" | " +
                            line->GetStatusLabel().ToStdWstring());
        return shown;
    }
    bool AwaitCount(const wxString& count) {
        return alice.Await(
            [&] {
                return list->GetMeetRow() != nullptr &&
                       list->GetMeetRow()->GetCountLabel() == count;
            },
            30s);
    }
    // What the focus sent and received so far; its last part with `tail`.
    std::string FocusTrace(bool tail = true) const {
        std::ifstream in(focusMessages);
        std::stringstream read;
        read << in.rdbuf();
        const std::string trace = read.str();
        return tail ? trace.substr(trace.size() > 6000 ? trace.size() - 6000 : 0) : trace;
    }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    e2e::HeadlessPhone bob{
        loop, lab, registrar, {.user = "bob", .password = "bob-secret", .toneHz = 440}};
    e2e::HeadlessPhone carol{
        loop, lab, registrar, {.user = "carol", .password = "carol-secret", .toneHz = 880}};
    std::uint16_t focusPort = 0;
    std::unique_ptr<testsupport::ChildProcess> focus;
    std::filesystem::path focusMessages;
    std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> meet;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    gui::CallListWindow* list = nullptr;
};

// Both calls added from their rows: the meet row appears under its heading, counts the three
// calls and lists each participant, "(You)" on alice's own line and the others by address (the
// focus gives no display text); the calls' rows go as their parties move into the meet. "Hang
// up all" asks whether the others go on; Yes parks the leg at the focus, the row goes, and the
// parties stay in the conference.
TEST_F(MeetRowLabTest, TwoCallsAddedFromTheirRowsShowInTheMeetRowUntilItIsParked) {
    StartFocus();
    ASSERT_NE(MeetWithBobAndCarol(), nullptr);
    alice.Talk(300ms);
    gui::LocalConfCallListItem* row = list->GetMeetRow();
    EXPECT_EQ(row->GetStateLabel(), meet->GetStateText());
    const std::wstring domain(registrar.Domain().begin(), registrar.Domain().end());
    const auto name = [&](const std::wstring& user) {
        for (const auto& [participant, line] : row->GetParticipantLines())
            if (participant.entity == L"sip:" + user + L"@" + domain)
                return line->GetNameLabel().ToStdWstring();
        return std::wstring();
    };
    EXPECT_EQ(ShownLines().size(), 3u);
    EXPECT_NE(name(L"alice").find(L"(You)"), std::wstring::npos) << name(L"alice");
    // The focus gives the parties no display text: their addresses name them.
    EXPECT_EQ(name(L"bob"), L"sip:bob@" + domain);
    EXPECT_EQ(name(L"carol"), L"sip:carol@" + domain);
    // Selected, the row opens its participant lines.
    list->SelectItem(row, true);
    frame->Layout();
    guitest::AwaitPainted();
    ASSERT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "meet-row-lab.png"));

    // Alice's own line hangs up all: asked first, Yes lets the others go on.
    gui::LocalCallSizer* own = nullptr;
    for (const auto& [participant, line] : row->GetParticipantLines())
        if (participant.entity == L"sip:alice@" + domain) own = line;
    ASSERT_NE(own, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, own->GetId());
    row->GetEventHandler()->ProcessEvent(press);
    ASSERT_NE(row->GetQuestion(), nullptr);
    EXPECT_EQ(row->GetQuestion()->GetTitle(), "Hang up Meet?");
    wxCommandEvent yes(wxEVT_BUTTON, wxID_YES);
    yes.SetEventObject(row->GetQuestion());
    row->GetQuestion()->GetEventHandler()->ProcessEvent(yes);
    ASSERT_TRUE(alice.Await([&] { return list->GetMeetRow() == nullptr; }, 30s)) << FocusTrace();
    EXPECT_FALSE(meet->IsActive());
    EXPECT_NE(FocusTrace(false).find("REFER sip:meet-1@"), std::string::npos) << FocusTrace();
    EXPECT_TRUE(focus->IsRunning()) << "carol stays in the conference";
    // alice ends her subscription once her parked leg has ended, which comes after the row goes:
    // a party leaving before the focus has it would cross its news of that with her un-SUBSCRIBE.
    ASSERT_TRUE(alice.Await(
        [&] {
            return FocusTrace(false).find("Subscription-State: terminated;reason=timeout") !=
                   std::string::npos;
        },
        30s))
        << "alice did not end her subscription\n"
        << FocusTrace();

    bob.CallManager().HangupAllCalls();
    carol.CallManager().HangupAllCalls();
    alice.Await([&] { return !focus->IsRunning(); }, 30s);
    EXPECT_EQ(focus->Wait(1s), 0) << FocusTrace();
}

// bob's line hangs up bob alone: alice's engine places a call that replaces bob's dialog with
// the focus (its call-id and tags as the focus reported them), bob's engine takes it in that
// dialog's place and ends the dialog with the focus, and alice hangs the replacing call up once
// it is connected. The focus then reports alice and carol, whose dialog with it goes on.
TEST_F(MeetRowLabTest, AParticipantsLineHangsUpThatParticipantAlone) {
    StartFocus();
    ASSERT_NE(MeetWithBobAndCarol(), nullptr);
    const auto [bobThere, bobLine] = LineOf("bob");
    const auto [carolThere, carolLine] = LineOf("carol");
    ASSERT_TRUE(bobLine != nullptr && carolLine != nullptr);
    ASSERT_EQ(bobThere.endpoints.size(), 1u);
    ASSERT_EQ(carolThere.endpoints.size(), 1u);
    const std::wstring bobDialog = bobThere.endpoints.front().callId;
    const std::wstring carolDialog = carolThere.endpoints.front().callId;
    ASSERT_FALSE(bobDialog.empty());
    ASSERT_NE(bobDialog, carolDialog);
    // Each party's call followed the REFER: it is the one with the focus now.
    const auto atBob = bob.Incoming();
    const auto atCarol = carol.Incoming();
    ASSERT_TRUE(atBob && atCarol);
    ASSERT_EQ(atBob->GetState(), State::kConnected);
    // The call alice places, and the states it reports.
    std::vector<std::shared_ptr<mdl::ILocalCallChannel>> placed;
    std::vector<int> states;
    std::shared_ptr<boost::signals2::scoped_connection> followed;
    const auto created = alice.CallManager().ConnectCallCreated(
        [&](const std::shared_ptr<mdl::ILocalCallChannel>& call) {
            placed.push_back(call);
            followed = call->ConnectStateChanged(
                [&](const std::shared_ptr<mdl::ILocalCallChannel>& changed) {
                    states.push_back(changed->GetState());
                });
        });

    PressHangupOf(bobLine);
    ASSERT_EQ(placed.size(), 1u) << testing::PrintToString(ShownCards());
    const std::shared_ptr<mdl::ILocalCallChannel> replacing = placed.front();
    ASSERT_TRUE(alice.Await([&] { return replacing->GetState() == State::kTerminated; }, 30s))
        << FocusTrace();
    // Connected, then hung up by alice: bob's engine honoured the Replaces.
    EXPECT_NE(std::find(states.begin(), states.end(), State::kConnected), states.end())
        << testing::PrintToString(states);
    EXPECT_TRUE(alice.Await([&] { return FocusReceived("BYE", bobDialog); }, 20s)) << FocusTrace();
    ASSERT_TRUE(AwaitCount("2 call(s) in meeting")) << FocusTrace();
    EXPECT_TRUE(bob.Await([&] { return bob.CallManager().GetCallsCount() == 0; }, 20s));
    EXPECT_FALSE(FocusReceived("BYE", carolDialog)) << FocusTrace();
    EXPECT_EQ(atCarol->GetState(), State::kConnected);
    EXPECT_EQ(ShownLines().size(), 2u);
    EXPECT_NE(LineOf("carol").second, nullptr);
    EXPECT_TRUE(ShownCards().empty()) << testing::PrintToString(ShownCards());
    guitest::AwaitPainted();
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "meet-row-hangup-lab.png"));
}

// The focus names a dialog of bob's that bob's engine does not have: the engine refuses the
// call that would replace it, so alice never hangs anything up and bob stays in the meet.
TEST_F(MeetRowLabTest, AReplacingCallThePartyRefusesLeavesThePartyInTheMeet) {
    StartFocus({"-set", "staletag", "-gone"});
    ASSERT_NE(MeetWithBobAndCarol(), nullptr);
    const auto [bobThere, bobLine] = LineOf("bob");
    ASSERT_NE(bobLine, nullptr);
    ASSERT_EQ(bobThere.endpoints.size(), 1u);
    std::vector<std::shared_ptr<mdl::ILocalCallChannel>> placed;
    std::vector<int> states;
    std::shared_ptr<boost::signals2::scoped_connection> followed;
    const auto created = alice.CallManager().ConnectCallCreated(
        [&](const std::shared_ptr<mdl::ILocalCallChannel>& call) {
            placed.push_back(call);
            followed = call->ConnectStateChanged(
                [&](const std::shared_ptr<mdl::ILocalCallChannel>& changed) {
                    states.push_back(changed->GetState());
                });
        });

    PressHangupOf(bobLine);
    ASSERT_EQ(placed.size(), 1u) << testing::PrintToString(ShownCards());
    ASSERT_TRUE(alice.Await([&] { return placed[0]->IsTerminated(); }, 30s)) << FocusTrace();
    EXPECT_EQ(std::find(states.begin(), states.end(), State::kConnected), states.end())
        << testing::PrintToString(states);
    // RFC 3891: the dialog named is not there.
    mdl::CallFailureInfo failure;
    EXPECT_TRUE(placed[0]->GetFailureInfo(failure));
    EXPECT_EQ(failure.code, 481);
    alice.Talk(500ms);
    EXPECT_EQ(bob.Incoming()->GetState(), State::kConnected);
    EXPECT_FALSE(FocusReceived("BYE", bobThere.endpoints.front().callId)) << FocusTrace();
    EXPECT_EQ(list->GetMeetRow()->GetCountLabel(), "3 call(s) in meeting");
}

// The focus names carol's endpoint by no SIP address: her line's hang-up shows the card "Unable
// to hang up the participant", places no call, and everyone stays in the meet.
TEST_F(MeetRowLabTest, AParticipantWhoseEndpointIsNoAddressStaysAndACardSaysSo) {
    StartFocus({"-set", "mangle", "&lt;&lt;"});
    ASSERT_NE(MeetWithBobAndCarol(), nullptr);
    const auto [carolThere, carolLine] = LineOf("carol");
    ASSERT_NE(carolLine, nullptr);
    ASSERT_EQ(carolThere.endpoints.size(), 1u);
    EXPECT_EQ(carolThere.endpoints.front().entity.substr(0, 6), L"<<sip:");
    std::vector<std::shared_ptr<mdl::ILocalCallChannel>> placed;
    const auto created = alice.CallManager().ConnectCallCreated(
        [&](const std::shared_ptr<mdl::ILocalCallChannel>& call) { placed.push_back(call); });

    PressHangupOf(carolLine);
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{L"Unable to hang up the participant"});
    EXPECT_TRUE(placed.empty());
    EXPECT_EQ(list->GetMeetRow()->GetCountLabel(), "3 call(s) in meeting");
    EXPECT_EQ(carol.Incoming()->GetState(), State::kConnected);
    EXPECT_EQ(bob.Incoming()->GetState(), State::kConnected);
}

// Both parties' lines pressed in one go: the engine places one call at a time, so bob's
// replacing call goes out and carol's hang-up is refused with the card "Unable to hang up the
// participant". bob leaves; carol stays in the meet.
TEST_F(MeetRowLabTest, ASecondHangUpWhileTheFirstIsPlacedIsRefusedWithACard) {
    StartFocus();
    ASSERT_NE(MeetWithBobAndCarol(), nullptr);
    const auto [bobThere, bobLine] = LineOf("bob");
    const auto [carolThere, carolLine] = LineOf("carol");
    ASSERT_TRUE(bobLine != nullptr && carolLine != nullptr);
    ASSERT_TRUE(!bobThere.endpoints.empty() && !carolThere.endpoints.empty());
    std::vector<std::shared_ptr<mdl::ILocalCallChannel>> placed;
    const auto created = alice.CallManager().ConnectCallCreated(
        [&](const std::shared_ptr<mdl::ILocalCallChannel>& call) { placed.push_back(call); });

    gui::LocalConfCallListItem* row = list->GetMeetRow();
    for (gui::LocalCallSizer* line : {bobLine, carolLine}) {
        wxCommandEvent press(wxEVT_BUTTON, line->GetId());
        row->GetEventHandler()->ProcessEvent(press);
    }
    ASSERT_EQ(placed.size(), 1u);
    const std::vector<std::wstring> cardsShown = ShownCards();
    EXPECT_NE(std::find(cardsShown.begin(), cardsShown.end(), L"Unable to hang up the participant"),
              cardsShown.end())
        << testing::PrintToString(cardsShown);
    EXPECT_TRUE(alice.Await([&] { return placed[0]->GetState() == State::kTerminated; }, 30s))
        << FocusTrace();
    EXPECT_TRUE(
        alice.Await([&] { return FocusReceived("BYE", bobThere.endpoints.front().callId); }, 20s))
        << FocusTrace();
    ASSERT_TRUE(AwaitCount("2 call(s) in meeting")) << FocusTrace();
    EXPECT_FALSE(FocusReceived("BYE", carolThere.endpoints.front().callId)) << FocusTrace();
    EXPECT_EQ(carol.Incoming()->GetState(), State::kConnected);
}

}  // namespace
