// Picking a call up from its row of the calls tab, under Xvfb over alice's account signed in to
// the lab and its registrar, which is also the presence server. The call-centre server (SIPp) is
// in a call with bob (a second engine, real audio); the lab publishes that call in alice's call
// list as bob waiting in her queue, and alice's row offers it. Pressing the row's pick-up button
// sends an INVITE with Replaces (RFC 3891) to bob: bob's engine puts alice in the queue's place,
// the queue's dialog ends and each side hears the other's tone. The same call on alice's own desk
// phone gets no row but the own-device card, whose "Move here" picks it up the same way and closes
// the card.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <boost/make_shared.hpp>

#include "calls/calllistheadingitem.h"
#include "calls/calllistpanel.h"
#include "calls/calllistwindow.h"
#include "calls/callstabpage.h"
#include "calls/remotecalllistitem.h"
#include "calls/remotepersonalcallhandler.h"
#include "cardtexts.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/remotecalls/mycallsmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "sippdeskcall.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"
#include "toneanalysis.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/linkbutton.h"
#include "views/tabcontrol.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;
using mdl::ILocalCallChannel;

constexpr double kPickerTone = 600;
constexpr double kFarPartyTone = 440;
constexpr double kHeardToneRms = 0.5 * 10000 / 1.41421356;
constexpr const char* kCallId = "queue-pickup-1";
constexpr const char* kQueueTag = "queue-tag-1";

class RemoteCallPickUpTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        lab.Admin("PUT", "/_admin/presence-server", registrar.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        ASSERT_TRUE(bob->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        domain = registrar.Domain();
    }
    void TearDown() override {
        handler.reset();
        // The list and its cards go with the frame, before the calls they show.
        FrameTest::TearDown();
        alice.reset();
        // Bob's call before his engine: its end still asks his stack for the call's dialog.
        atBob.reset();
        bob.reset();
    }

    void OpenTab() {
        mdl::UserAccount& account = alice->Account();
        handler = std::make_unique<gui::RemotePersonalCallHandler>(
            *account.GetRemoteCallManager(), cards, [&account] {
                return account.GetRemoteSettingsManager()->GetRemoteSettings()->GetAnswerPlaces();
            });
        new gui::ZiruDerPanel(cards, panel, sizer);
        auto* owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
        auto* tabs = new gui::TabControl(owner);
        auto* page = new gui::CallsTabPage(
            nullptr, tabs,
            gui::CallListWindow::Services{
                .localCalls = &alice->CallManager(),
                .remoteCalls = account.GetRemoteCallManager(),
                .cards = cards,
                .localRows = {.localCalls = &alice->CallManager(), .cards = cards},
                .remoteRows = {.localCalls = &alice->CallManager(),
                               .userId = L"alice",
                               .callControlEnabled = [this] { return callControl; },
                               .registeredDevices = [this] { return devices; },
                               .createHttpChannel =
                                   [&account](const std::shared_ptr<mdl::IRemoteCallChannel>& call,
                                              const std::wstring& ctiCallId) {
                                       auto* myCalls = dynamic_cast<mdl::MyCallsManager*>(
                                           account.GetMyCallsManager());
                                       return myCalls ? myCalls->CreateHttpChannel(call, ctiCallId)
                                                      : mdl::IMyCallManager::ChannelPtr();
                                   }},
            });
        ShowFrame();
        frame->SetSize(wxSize(760, 560));
        list = page->GetCallListPanel()->GetCallListWindow();
        // The list wires itself to the engine on its first loop turn.
        guitest::Settle();
    }

    // The queue's call to bob, answered by bob's engine; bob's tag, once it answered.
    std::string StartQueueCall() {
        const std::string bobTag = queue.Call(*bob, PumpUntil);
        atBob = bob->Incoming();
        return bobTag;
    }

    // The lab's call list of alice as it publishes bob waiting in her queue: bob's leg ends at
    // the queue's media server, which answered on alice's line. `ctiCallId` goes on bob's side.
    void PublishQueuedCall(const std::string& bobTag, const std::string& mediaService,
                           const std::string& ctiCallId = {}) {
        const std::string cti =
            ctiCallId.empty() ? "" : R"(, "orlisk-cti-initial-callid": ")" + ctiCallId + "\"";
        lab.Admin("PUT", "/_admin/calls/alice",
                  R"({"calls": [{"callId": ")" + std::string(kCallId) + R"(", "localTag": ")" +
                      bobTag + R"(", "remoteTag": ")" + kQueueTag +
                      R"(", "direction": "initiator",
                      "local": {"identity": "sip:bob@)" +
                      domain + R"(", "display": "Bob", "target": "sip:bob@)" + domain +
                      R"(", "params": {)" + cti.substr(cti.empty() ? 0 : 2) + R"(}},
                      "remote": {"identity": "sip:alice@)" +
                      domain + R"(", "target": "sip:queue@127.0.0.1",
                                 "params": {"orlisk-media-service": ")" +
                      mediaService + R"(", "orlisk-queued-timestamp": "1200",
                                            "subject": "Order 7"}}}]})");
    }

    // The lab's call list of alice as it publishes her desk phone's call to bob.
    void PublishDeskCall(const std::string& bobTag) {
        queue.Publish(lab, bobTag, "sip:bob@" + domain);
    }
    gui::LinkButton* ShownLink(const wxString& label) const {
        std::vector<wxWindow*> pending{frame};
        while (!pending.empty()) {
            wxWindow* window = pending.back();
            pending.pop_back();
            if (auto* link = dynamic_cast<gui::LinkButton*>(window);
                link != nullptr && link->GetLabel() == label && link->IsShownOnScreen())
                return link;
            for (wxWindow* child : window->GetChildren()) pending.push_back(child);
        }
        return nullptr;
    }

    gui::RemoteCallListItem* OnlyRow() const {
        gui::RemoteCallListItem* found = nullptr;
        for (gui::ListItem* item : list->GetItems()) {
            if (auto* row = dynamic_cast<gui::RemoteCallListItem*>(item)) {
                if (found != nullptr) return nullptr;
                found = row;
            }
        }
        return found;
    }

    std::string Diagnostics() { return queue.Diagnostics(); }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar{testsupport::KamailioServer::Options{.presence = true}};
    std::unique_ptr<e2e::HeadlessPhone> alice = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar, e2e::HeadlessPhone::Options{.toneHz = kPickerTone});
    std::unique_ptr<e2e::HeadlessPhone> bob = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{
            .user = "bob", .password = "bob-secret", .toneHz = kFarPartyTone});
    // SIPp calling bob on alice's line, as her queue or her desk phone.
    e2e::SippDeskCall queue{registrar, dir.Path(), kCallId, kQueueTag};
    std::shared_ptr<mdl::LocalCallChannel> atBob;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    std::unique_ptr<gui::RemotePersonalCallHandler> handler;
    gui::CallListWindow* list = nullptr;
    std::string domain;
    bool callControl = false;
    std::vector<gui::RemoteCallListItem::Device> devices;
};

TEST_F(RemoteCallPickUpTest, TheRowsPickUpButtonTakesTheQueuedCallOverFromTheQueue) {
    OpenTab();
    const std::string bobTag = StartQueueCall();
    ASSERT_FALSE(bobTag.empty()) << Diagnostics();

    PublishQueuedCall(bobTag, "queued");
    ASSERT_TRUE(PumpUntil([&] { return OnlyRow() != nullptr; }, 20s)) << Diagnostics();
    gui::RemoteCallListItem* row = OnlyRow();
    EXPECT_EQ(row->GetFromNumberLabel(), "bob@" + domain);
    EXPECT_EQ(row->GetStateLabel(), "Queued");
    EXPECT_EQ(row->GetSubjectLabel(), "Order 7");
    ASSERT_TRUE(row->IsPickUpShown());
    panel->Layout();
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "calls-tab-remote-pickup.png"));

    ASSERT_TRUE(guitest::PressButton(row, row->GetDefaultChild()->GetId()));
    ASSERT_EQ(alice->CallManager().GetCallsCount(), 1u);
    auto picked = alice->CallManager().GetCalls().front();
    ASSERT_TRUE(PumpUntil([&] { return picked->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << testing::PrintToString(alice->StatesOf(*picked)) << " "
        << testing::PrintToString(bob->StatesOf(*atBob)) << Diagnostics();
    // bob took the INVITE with Replaces: he ended the queue's dialog with a BYE and goes on in
    // the same call, now with alice.
    ASSERT_TRUE(PumpUntil([&] { return !queue.Sipp().IsRunning(); }, 20s)) << Diagnostics();
    EXPECT_EQ(queue.Sipp().Wait(1s), 0) << Diagnostics();
    EXPECT_NE(queue.Trace().find("BYE sip:"), std::string::npos) << Diagnostics();
    EXPECT_EQ(bob->CallManager().GetCallsCount(), 1u);
    EXPECT_EQ(atBob->GetState(), ILocalCallChannel::kConnected);
    EXPECT_EQ(picked->GetRemoteNameAddr().uri().user(), "bob");
    alice->Talk(4s);

    // The server's list then drops the queue's call, and its row goes.
    lab.Admin("PUT", "/_admin/calls/alice", R"({"calls": []})");
    ASSERT_TRUE(PumpUntil([&] { return OnlyRow() == nullptr; }, 20s));
    picked->HangupClick();
    ASSERT_TRUE(PumpUntil([&] { return picked->IsTerminated() && atBob->IsTerminated(); }, 10s));
    picked.reset();
    atBob.reset();
    ASSERT_TRUE(PumpUntil([&] { return alice->EndAudio(); }, 20s));
    ASSERT_TRUE(bob->EndAudio());
    const auto heard = voetest::BestSecondOfWav(alice->Recording(), kFarPartyTone, 0.5, 6.0);
    EXPECT_GT(heard.toneRms, kHeardToneRms) << "alice did not hear bob";
    const auto theirs = voetest::BestSecondOfWav(bob->Recording(), kPickerTone, 0.5, 12.0);
    EXPECT_GT(theirs.toneRms, kHeardToneRms) << "bob did not hear alice";
}

TEST_F(RemoteCallPickUpTest, TheOwnDeviceCardMovesTheDesksCallHereAndCloses) {
    OpenTab();
    const std::string bobTag = StartQueueCall();
    ASSERT_FALSE(bobTag.empty()) << Diagnostics();

    PublishDeskCall(bobTag);
    const std::vector<std::wstring> card{
        L"You are currently speaking on your Desk phone|Move here"};
    ASSERT_TRUE(PumpUntil([&] { return calltest::CardTexts(*cards) == card; }, 20s))
        << Diagnostics();
    EXPECT_EQ(OnlyRow(), nullptr) << "a call on alice's own desk gets no row";
    gui::LinkButton* moveHere = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (moveHere = ShownLink("Move here")) != nullptr; }, 10s));

    ClickOn(moveHere);
    ASSERT_TRUE(PumpUntil([&] { return alice->CallManager().GetCallsCount() == 1; }, 10s));
    auto moved = alice->CallManager().GetCalls().front();
    ASSERT_TRUE(PumpUntil([&] { return moved->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << testing::PrintToString(alice->StatesOf(*moved)) << Diagnostics();
    ASSERT_TRUE(PumpUntil([&] { return !queue.Sipp().IsRunning(); }, 20s)) << Diagnostics();
    EXPECT_EQ(queue.Sipp().Wait(1s), 0)
        << "the desk's dialog ended with bob's BYE" << Diagnostics();
    EXPECT_EQ(atBob->GetState(), ILocalCallChannel::kConnected);
    // The server then reports the desk's dialog as replaced by this computer's call.
    lab.Admin("PUT", "/_admin/calls/alice", R"({"calls": []})");
    EXPECT_TRUE(PumpUntil([&] { return calltest::CardTexts(*cards).empty(); }, 20s));

    moved->HangupClick();
    ASSERT_TRUE(PumpUntil([&] { return moved->IsTerminated() && atBob->IsTerminated(); }, 10s));
}

}  // namespace
