// A transfer completed from the call rows under Xvfb over alice's account signed in to the lab
// server and its registrar, its calls to two more engines without windows (bob and carol), the
// second of which must honour the Replaces of the transferred party's INVITE. Writes
// row-transfer-lab.png.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "calls/calllistwindow.h"
#include "calls/localcalllistitem.h"
#include "engine/account/useraccount.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

class RowTransferLabTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        for (e2e::HeadlessPhone* phone : {&alice, &bob, &carol}) {
            std::string why;
            ASSERT_TRUE(phone->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        }
        list = new gui::CallListWindow(
            nullptr, panel,
            gui::CallListWindow::Services{
                .localCalls = &alice.CallManager(),
                .cards = cards,
                .localRows = {.localCalls = &alice.CallManager(),
                              .appState = &alice.Account().GetAppStateManager(),
                              .cards = cards}});
        sizer->Add(list, 1, wxEXPAND);
        ShowFrame();
        frame->SetSize(wxSize(760, 560));
        // The list wires itself to the engine on its first loop turn, and rebuilds its remote rows.
        EXPECT_TRUE(guitest::PumpUntil([this] { return list->GetRemoteRefreshCount() > 0; }, 10s));
    }
    void TearDown() override {
        for (e2e::HeadlessPhone* phone : {&alice, &bob, &carol}) {
            phone->CallManager().HangupAllCalls();
            phone->Await([&] { return phone->CallManager().GetCallsCount() == 0; }, 10s);
        }
        FrameTest::TearDown();
    }

    // alice's call to `callee`, answered there: alice's call and the callee's.
    std::pair<std::shared_ptr<mdl::ILocalCallChannel>, std::shared_ptr<mdl::LocalCallChannel>> Call(
        e2e::HeadlessPhone& callee, const std::string& user) {
        auto call = alice.CallManager().CreateOutgoing(
            sip::NameAddr("sip:" + user + "@" + registrar.Domain()), true);
        EXPECT_NE(call, nullptr);
        EXPECT_TRUE(alice.Await([&] { return callee.Incoming() != nullptr; }, 20s));
        auto there = callee.Incoming();
        if (!call || !there) return {call, there};
        EXPECT_TRUE(alice.Await([&] { return there->GetState() == State::kRinging; }, 20s));
        there->Answer();
        EXPECT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 20s));
        return {call, there};
    }
    gui::LocalCallListItem* RowOf(const std::shared_ptr<mdl::ILocalCallChannel>& call) const {
        for (gui::ListItem* item : list->GetItems())
            if (auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
                row != nullptr && row->GetChannel() == call)
                return row;
        return nullptr;
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    e2e::HeadlessPhone bob{
        loop, lab, registrar, {.user = "bob", .password = "bob-secret", .toneHz = 440}};
    e2e::HeadlessPhone carol{
        loop, lab, registrar, {.user = "carol", .password = "carol-secret", .toneHz = 880}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    gui::CallListWindow* list = nullptr;
};

// Transfer on bob's row, then "Transfer to here" on the row of the call with carol: bob is
// referred to carol with a Replaces naming alice's call there, carol's engine lets bob's INVITE
// take that call's place, and both of alice's calls and their rows end.
TEST_F(RowTransferLabTest, TransferThenTransferToHereIsCompletedByTheSecondEngine) {
    const auto [held, atBob] = Call(bob, "bob");
    ASSERT_TRUE(held && atBob);
    const auto [consulted, atCarol] = Call(carol, "carol");
    ASSERT_TRUE(consulted && atCarol);
    ASSERT_TRUE(alice.Await([&] { return held->GetState() == State::kOnHold; }, 20s));
    alice.Talk(300ms);
    gui::LocalCallListItem* from = RowOf(held);
    gui::LocalCallListItem* here = RowOf(consulted);
    ASSERT_TRUE(from != nullptr && here != nullptr);

    from->DoCallAction(5);
    ASSERT_TRUE(alice.Await([&] { return held->GetState() == State::kTransferring; }, 20s))
        << held->GetState();
    alice.Talk(300ms);
    list->SelectItem(here, true);
    frame->Layout();
    guitest::Settle();
    wxWindow* button = here->FindWindow(gui::LocalCallListItem::kTransferHereId);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsShownOnScreen());
    // The transferred call's row never made the button: it was never a target.
    EXPECT_EQ(from->FindWindow(gui::LocalCallListItem::kTransferHereId), nullptr);
    guitest::AwaitPainted();
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "row-transfer-lab.png"));
    wxCommandEvent press(wxEVT_BUTTON, gui::LocalCallListItem::kTransferHereId);
    here->GetEventHandler()->ProcessEvent(press);

    ASSERT_TRUE(alice.Await([&] { return held->IsTerminated() && consulted->IsTerminated(); }, 30s))
        << held->GetState() << " " << consulted->GetState();
    ASSERT_TRUE(
        alice.Await([&] { return RowOf(held) == nullptr && RowOf(consulted) == nullptr; }, 20s));
    ASSERT_TRUE(alice.Await([&] { return atCarol->GetState() == State::kConnected; }, 20s))
        << atCarol->GetState();
    EXPECT_EQ(carol.CallManager().GetCallsCount(), 1u) << "the replacing INVITE made no new call";
    EXPECT_EQ(atBob->GetState(), State::kConnected);
    EXPECT_EQ(bob.CallManager().GetCallsCount(), 1u);
}

}  // namespace
