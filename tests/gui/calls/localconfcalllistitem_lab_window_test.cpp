// The meet row under Xvfb over alice's real meet: her account signed in to the lab server and
// its registrar, calls to two baresip phones added to the meet from their rows, and a SIPp
// focus at the provisioned conference factory reached through the registrar. Writes
// meet-row-lab.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "baresipphone.h"
#include "calls/calllistwindow.h"
#include "calls/localcalllistitem.h"
#include "calls/localcallsizer.h"
#include "calls/localconfcalllistitem.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/iremotesettingsmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "platform/linux/glibeventloop.h"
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
        // The focus: the factory's leg, the subscription and the two parties (-m 4).
        const auto scenario = dir.Path() / "meet_lab_focus_uas.xml";
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/meet_lab_focus_uas.xml", {}, scenario);
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        focusMessages = dir.Path() / "focus.messages";
        focus =
            testsupport::StartSippServer(scenario, dir.Path(), port,
                                         {"-m", "4", "-rtp_echo", "-timeout", "150s", "-trace_msg",
                                          "-message_file", focusMessages.string()});
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "conferenceFactoryUri": "sip:meet@127.0.0.1:)" +
                      std::to_string(port) + R"(;transport=tcp"})");
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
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
        guitest::Pump(100ms);
    }
    void TearDown() override {
        alice.CallManager().HangupAllCalls();
        alice.Await([&] { return alice.CallManager().GetCallsCount() == 0; }, 10s);
        FrameTest::TearDown();
    }

    // A call from alice to `peer`, connected, and its row.
    gui::LocalCallListItem* Connect(const e2e::BaresipPhone& peer) {
        auto call = alice.CallManager().CreateOutgoing(sip::NameAddr(peer.Aor()), true);
        EXPECT_NE(call, nullptr);
        if (!call) return nullptr;
        EXPECT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 30s))
            << peer.LogTail();
        alice.Talk(200ms);
        for (gui::ListItem* item : list->GetItems())
            if (auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
                row != nullptr && row->GetChannel() == call)
                return row;
        ADD_FAILURE() << "no row for the call";
        return nullptr;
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
    // The focus speaks plain G.711, as these phones do.
    e2e::BaresipPhone bob{registrar,
                          {.toneSeconds = 90, .codecModule = "g711.so", .srtpMandatory = false}};
    e2e::BaresipPhone carol{registrar,
                            {.user = "carol",
                             .password = "carol-secret",
                             .toneHz = 880,
                             .toneSeconds = 90,
                             .codecModule = "g711.so",
                             .srtpMandatory = false}};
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
    gui::LocalCallListItem* toBob = Connect(bob);
    ASSERT_NE(toBob, nullptr);
    gui::LocalCallListItem* toCarol = Connect(carol);
    ASSERT_NE(toCarol, nullptr);
    EXPECT_EQ(list->GetMeetRow(), nullptr);

    toBob->DoCallAction(4);
    ASSERT_TRUE(AwaitCount("2 call(s) in meeting")) << FocusTrace();
    toCarol->DoCallAction(4);
    ASSERT_TRUE(AwaitCount("3 call(s) in meeting")) << FocusTrace();
    // The calls moved into the meet: their rows go, and the meet's own leg has none.
    const auto callRows = [&] {
        int rows = 0;
        for (gui::ListItem* item : list->GetItems())
            rows += dynamic_cast<gui::LocalCallListItem*>(item) != nullptr ? 1 : 0;
        return rows;
    };
    EXPECT_TRUE(alice.Await([&] { return callRows() == 0; }, 20s)) << callRows();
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
    guitest::Pump(200ms);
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

    EXPECT_TRUE(bob.Command("hangup"));
    EXPECT_TRUE(carol.Command("hangup"));
    alice.Await([&] { return !focus->IsRunning(); }, 30s);
    EXPECT_EQ(focus->Wait(1s), 0) << FocusTrace();
}

}  // namespace
