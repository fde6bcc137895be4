// The calls tab under Xvfb over alice's account signed in to the lab server and its registrar:
// real calls with baresip phones, the server's reports of alice's line as dialog-info documents
// that the engine's own parser and remote call read, and the sound settings on a private
// PulseAudio server driven with pactl. Writes calls-tab-empty.png, calls-tab-local.png,
// calls-tab-remote.png and calls-tab-refused-call-*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/menu.h>
#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

#include "appservices/inotificationmanager.h"
#include "baresipphone.h"
#include "calls/calllistheadingitem.h"
#include "calls/calllistpanel.h"
#include "calls/calllistwindow.h"
#include "calls/callmanager.h"
#include "calls/callstabpage.h"
#include "calls/localcalllistitem.h"
#include "calls/remotecalllistitem.h"
#include "calls/remotepersonalcallhandler.h"
#include "calls/targetinfopanel.h"
#include "core/sip_manager/bodies/receivedbody.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/media/audiomanager.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/remotecalls/httpcallchannel.h"
#include "engine/remotecalls/mycallsmanager.h"
#include "engine/remotecalls/remotecallchannel.h"
#include "engine/rest/iuserticketmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "kit/simplelist.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "serverdialogs.h"
#include "sip_manager/bodies/dialoginfocontents.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/pulseaudioserver.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/linkbutton.h"
#include "views/tabcontrol.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;
using testsupport::Pactl;
using State = mdl::ILocalCallChannel::State;
using callstest::Dialog;
using callstest::Party;
using callstest::RemoteCall;
using callstest::ServerCallList;

// Each published card: its texts, links in brackets.
std::vector<std::wstring> CardTexts(const mdl::IZiruDerManager& cards) {
    std::vector<std::wstring> shown;
    for (const mdl::IZiruDerItem* card : cards.GetItems()) {
        std::wstring text = card->GetIcon() == 1 ? L"!" : L"";
        for (const mdl::IZiruDerItemMember* member : card->GetMembers()) {
            const std::wstring part = member->GetText();
            text +=
                member->GetClickMode() == mdl::ZiruDerClickMode::Click ? L"[" + part + L"]" : part;
        }
        shown.push_back(text);
    }
    return shown;
}

class CallsTabTest : public guitest::FrameTest {
protected:
    CallsTabTest() {
        // baresip takes only SRTP calls.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        domain = registrar.Domain();
        aliceUri = "sip:alice@" + domain;
        serverCalls = std::make_unique<ServerCallList>(alice.Account());
    }
    void TearDown() override {
        alice.CallManager().HangupAllCalls();
        alice.Await([&] { return alice.CallManager().GetCallsCount() == 0; }, 10s);
        handler.reset();
        // The list and its cards go with the frame, before the remote calls they show.
        FrameTest::TearDown();
        serverCalls.reset();
        audio.reset();
    }

    // The calls tab in a notebook under the status cards, over alice's account.
    void OpenTab() {
        new gui::ZiruDerPanel(cards, panel, sizer);
        auto* owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
        tabs = new gui::TabControl(owner);
        page = new gui::CallsTabPage(
            nullptr, tabs,
            gui::CallListWindow::Services{
                .localCalls = &alice.CallManager(),
                .remoteCalls = serverCalls.get(),
                .sound = audio.get(),
                .cards = cards,
                .localRows = {.localCalls = &alice.CallManager(),
                              .appState =
                                  transfers ? &alice.Account().GetAppStateManager() : nullptr,
                              .cards = cards,
                              .remoteParty =
                                  remoteParty ? RemoteParty()
                                              : std::function<gui::TargetInfoPanel::Services()>()},
                .remoteRows = {
                    .localCalls = &alice.CallManager(),
                    .userId = L"alice",
                    .callControlEnabled = [this] { return callControl; },
                    .registeredDevices = [this] { return devices; },
                    .answerPlaceLabel =
                        [](const std::wstring& type) {
                            return type == L"desktop" ? std::wstring(L"Desk phone")
                                                      : std::wstring();
                        },
                    .createHttpChannel =
                        [this](const std::shared_ptr<mdl::IRemoteCallChannel>& call,
                               const std::wstring& ctiCallId) -> mdl::IMyCallManager::ChannelPtr {
                        auto* myCalls =
                            dynamic_cast<mdl::MyCallsManager*>(alice.Account().GetMyCallsManager());
                        return myCalls ? myCalls->CreateHttpChannel(call, ctiCallId) : nullptr;
                    },
                },
            });
        ShowFrame();
        frame->SetSize(wxSize(760, 560));
        list = page->GetCallListPanel()->GetCallListWindow();
        // The list wires itself to the engine on its first loop turn, and rebuilds its remote rows.
        EXPECT_TRUE(PumpUntil([this] { return list->GetRemoteRefreshCount() > 0; }, 10s));
    }
    void Layout() {
        panel->Layout();
        guitest::Settle();
    }
    void Shot(const std::string& name) {
        Layout();
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    // The list as lines: "# heading", "L <who>" for a local call row, "R <from> > <to>".
    std::vector<std::wstring> Shown() const {
        std::vector<std::wstring> shown;
        for (gui::ListItem* item : list->GetItems()) {
            if (auto* heading = dynamic_cast<gui::CallListHeadingItem*>(item)) {
                shown.push_back(L"# " + heading->GetText());
            } else if (auto* local = dynamic_cast<gui::LocalCallListItem*>(item)) {
                auto named = names.find(local->GetChannel().get());
                // A test may name a call by the channel that carries it.
                if (const auto proxy =
                        std::dynamic_pointer_cast<mdl::LocalCallChannelProxy>(local->GetChannel());
                    named == names.end() && proxy)
                    named = names.find(proxy->GetCurrentChannel().get());
                shown.push_back(L"L " + (named != names.end() ? named->second : L"?"));
            } else if (auto* remote = dynamic_cast<gui::RemoteCallListItem*>(item)) {
                shown.push_back(L"R " + remote->GetFromNumberLabel().ToStdWstring() + L" > " +
                                remote->GetToNumberLabel().ToStdWstring());
            }
        }
        return shown;
    }
    gui::RemoteCallListItem* RemoteRow(const std::wstring& callId) const {
        for (gui::ListItem* item : list->GetItems()) {
            auto* row = dynamic_cast<gui::RemoteCallListItem*>(item);
            if (row != nullptr && row->GetRemoteCall()->GetCallId() == callId) return row;
        }
        return nullptr;
    }
    // What the rows' remote-party panels reach of alice's account.
    std::function<gui::TargetInfoPanel::Services()> RemoteParty() {
        return [this] {
            mdl::UserAccount& account = alice.Account();
            gui::TargetInfoPanel::Services party;
            party.contacts = account.GetContactManager();
            party.cache = account.GetVcardCache();
            party.http = &account;
            party.account = &account;
            party.serverAddress = [this] { return lab.BaseUrlW(); };
            party.domain = [this] { return orlisk::Utf8ToWideString(lab.Domain()); };
            party.contactTicket = [&account] { return account.GetTicketManager().GetTicket(3); };
            return party;
        };
    }
    // The row of `call`, also where the row shows it through the channel that carries it.
    gui::ListItem* RowOf(const std::shared_ptr<mdl::ILocalCallChannel>& call) const {
        for (gui::ListItem* item : list->GetItems()) {
            auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
            if (row == nullptr) continue;
            const auto proxy =
                std::dynamic_pointer_cast<mdl::LocalCallChannelProxy>(row->GetChannel());
            if (row->GetChannel() == call || (proxy && proxy->GetCurrentChannel() == call))
                return row;
        }
        return nullptr;
    }
    std::vector<std::wstring> ShownCards() const { return CardTexts(*cards); }
    gui::LinkButton* FindLink(const wxString& label) const {
        for (wxWindow* top : wxTopLevelWindows) {
            std::vector<wxWindow*> pending{top};
            while (!pending.empty()) {
                wxWindow* window = pending.back();
                pending.pop_back();
                if (auto* link = dynamic_cast<gui::LinkButton*>(window);
                    link != nullptr && link->GetLabel() == label && link->IsShownOnScreen())
                    return link;
                for (wxWindow* child : window->GetChildren()) pending.push_back(child);
            }
        }
        return nullptr;
    }

    // A call from alice to `peer`, connected and named in the list's lines.
    // The call as the account hands it out, the channel the rows show.
    std::shared_ptr<mdl::ILocalCallChannel> Connect(const e2e::BaresipPhone& peer,
                                                    const std::wstring& name, bool holdOthers) {
        auto call = alice.CallManager().CreateOutgoing(sip::NameAddr(peer.Aor()), holdOthers);
        EXPECT_TRUE(call != nullptr);
        if (!call) return call;
        names[call.get()] = name;
        EXPECT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 30s))
            << peer.LogTail();
        Layout();
        return call;
    }
    bool AwaitCalls(unsigned count) {
        const bool reached =
            alice.Await([&] { return alice.CallManager().GetCallsCount() == count; }, 20s);
        Layout();
        return reached;
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::PulseAudioServer pulse;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    e2e::BaresipPhone bob{registrar, {}};
    e2e::BaresipPhone carol{registrar, {.user = "carol", .password = "carol-secret"}};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    std::unique_ptr<ServerCallList> serverCalls;
    std::unique_ptr<mdl::AudioManager> audio;
    std::unique_ptr<gui::RemotePersonalCallHandler> handler;
    std::string domain;
    std::string aliceUri;
    std::map<const mdl::ILocalCallChannel*, std::wstring> names;
    bool callControl = false;
    bool remoteParty = false;
    // The rows take part in transfers through the account's record of the call being
    // transferred.
    bool transfers = false;
    std::vector<gui::RemoteCallListItem::Device> devices;
    // The call-control requests that reached the lab, from the user id on ("alice/...").
    std::vector<std::string> CallControlRequests() const {
        std::vector<std::string> requests;
        for (const auto& entry : lab.JournalEntriesUnder("/api/call/remote/")) {
            const auto user = entry.path.find("/alice/");
            EXPECT_NE(entry.query.find("t="), std::string::npos) << "no ticket: " << entry.path;
            if (user != std::string::npos) requests.push_back(entry.path.substr(user + 1));
        }
        return requests;
    }
    gui::TabControl* tabs = nullptr;
    gui::CallsTabPage* page = nullptr;
    gui::CallListWindow* list = nullptr;
};

TEST_F(CallsTabTest, ALocalCallsRowShowsTheRemotePartyFromTheServer) {
    remoteParty = true;
    OpenTab();
    auto call = Connect(bob, L"bob", false);
    ASSERT_TRUE(call);
    auto* row = dynamic_cast<gui::LocalCallListItem*>(RowOf(call));
    ASSERT_NE(row, nullptr);
    gui::TargetInfoPanel* party = row->GetTargetInfoPanel();
    ASSERT_NE(party, nullptr);
    EXPECT_EQ(party->GetPartyId(), L"bob@" + orlisk::Utf8ToWideString(domain));
    ASSERT_TRUE(PumpUntil([&] { return party->IsVcardLoaded(); }, 30s)) << lab.Journal();
    EXPECT_EQ(party->GetDisplayedName(), L"Bob Baker");
    // bob comes by his address alone, with no list to name him: his card's name titles the row.
    EXPECT_TRUE(PumpUntil([&] { return row->GetNameLabel() == L"Bob Baker"; }, 10s))
        << row->GetNameLabel();
    EXPECT_TRUE(party->HasDetails());
    EXPECT_TRUE(party->GetPhotoBytes().empty()) << "bob has no photo";
    list->SetCurrentItem(row);
    Layout();
    Shot("calls-tab-remote-party.png");
}

TEST_F(CallsTabTest, HeadingsAndPlaceholderFollowTheCallsAsTheyComeAndGo) {
    OpenTab();
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# There are currently no active calls"}));
    EXPECT_EQ(page->GetCurrentLocalCall(), nullptr);
    EXPECT_EQ(page->GetSelectedLocalCall(), nullptr);
    Shot("calls-tab-empty.png");

    auto first = Connect(bob, L"bob", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L bob"}));
    EXPECT_EQ(page->GetCurrentLocalCall(), first) << "the new row is the current row";

    auto second = Connect(carol, L"carol", true);
    ASSERT_TRUE(second);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L bob", L"L carol"}));
    EXPECT_EQ(list->GetLocalCallCount(), 2);
    EXPECT_EQ(page->GetCurrentLocalCall(), second);
    Shot("calls-tab-local.png");

    first->HangupClick();
    ASSERT_TRUE(AwaitCalls(1)) << bob.LogTail();
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L carol"}));
    EXPECT_EQ(list->GetLocalCallCount(), 1);

    second->HangupClick();
    ASSERT_TRUE(AwaitCalls(0)) << carol.LogTail();
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# There are currently no active calls"}));
    EXPECT_EQ(list->GetLocalCallCount(), 0);
}

// Each refusal of a call through the lab's registrar, its own to a user it has no phone of and a
// callee's it relays: the row names the refusal until the call ends itself, and the failure card
// stays with its Retry link, and its details where the status has no words of its own.
TEST_F(CallsTabTest, ARefusedCallShowsWhyOnItsRow) {
    OpenTab();
    testsupport::TempDir sippDir;
    const struct {
        const char* status;  // empty: the registrar's own refusal
        const char* reason;
        std::wstring title;
        std::wstring card;
    } cases[] = {
        {"", "", L"Unknown user", L"!The user is unknown[Retry]"},
        {"403", "Forbidden", L"Forbidden", L"!You are not authorized[Retry]"},
        {"487", "Request Terminated", L"Failed", L"![Retry]"},
        {"488", "Not Acceptable Here", L"Incompatible media or encryption",
         L"!Incompatible media or encryption[Retry]"},
        {"500", "Server Internal Error", L"Failed", L"!The call failed[Retry][more...]"},
        {"603", "Decline", L"Declined", L"!The user declined your call[Retry]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::unique_ptr<testsupport::ChildProcess> callee;
        std::string target = "sip:nobody@" + domain;
        if (*c.status != '\0') {
            const auto scenario = sippDir.Path() / (std::string("refuse-") + c.status + ".xml");
            testsupport::WriteFilledScenario(
                std::string(SIPP_SCENARIO_DIR) + "/invite_refused_uas.xml",
                {{"STATUS", c.status}, {"REASON", c.reason}, {"RING_MS", "300"}}, scenario);
            const std::uint16_t port = testsupport::FreeLoopbackPort();
            callee = testsupport::StartSippServer(scenario, sippDir.Path(), port,
                                                  testsupport::UntilTheTestEnds());
            target = "sip:refuser@127.0.0.1:" + std::to_string(port) + ";transport=tcp";
        }
        const auto call = alice.CallManager().CreateOutgoing(sip::NameAddr(target), false);
        ASSERT_NE(call, nullptr);
        names[call.get()] = L"callee";
        ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kFailed; }, 20s))
            << registrar.Process().LogTail() << (callee ? callee->LogTail() : "");
        Layout();
        auto* row = dynamic_cast<gui::LocalCallListItem*>(RowOf(call));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetStatusLabel(), c.title);
        EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L callee"}));
        const auto cardsShown = ShownCards();
        EXPECT_NE(std::find(cardsShown.begin(), cardsShown.end(), c.card), cardsShown.end())
            << testing::PrintToString(cardsShown);
        ASSERT_TRUE(AwaitCalls(0));
        EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# There are currently no active calls"}));
        EXPECT_EQ(ShownCards(), std::vector<std::wstring>{c.card});
        if (callee) {
            EXPECT_EQ(callee->Wait(20s), 0) << callee->LogTail();
        }
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
        guitest::Settle();
    }
}

// A number dialled while alice's last call still rings out is refused: nothing is sent, and a
// failure card, whose "more..." tells why, shows beside the ringing call's card. The options
// chosen for the refused call stay for the next try. Writes calls-tab-refused-call-Dialled.png
// and calls-tab-refused-call-FromALogItem.png.
TEST_F(CallsTabTest, ACallDialledWhileAnotherRingsOutIsRefusedWithANotice) {
    struct Refusal {
        const char* name;
        std::function<void()> place;
    };
    struct RecordingNotices final : mdl::INotificationManager {
        void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
        std::vector<std::wstring> shown;
    } notices;
    mdl::CallManager dialler(mdl::CallManager::Services{
        .settings = alice.Account().GetSettingsManager(),
        .localCalls = [this] { return &alice.CallManager(); },
        .myCalls = [this] { return alice.Account().GetMyCallsManager(); },
        .callControl = [this] { return alice.Account().GetCallControlManager(); },
        .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
            return alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
        },
        .cards = cards,
        .notices = &notices,
    });
    OpenTab();
    testsupport::TempDir sippDir;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    const auto callee = testsupport::StartSippServer(
        std::string(SIPP_SCENARIO_DIR) + "/invite_ringing_cancelled_uas.xml", sippDir.Path(), port,
        {"-timeout", "60s"});
    dialler.PlaceCall(
        sip::NameAddr("sip:callee@127.0.0.1:" + std::to_string(port) + ";transport=tcp"), nullptr,
        nullptr, true);
    ASSERT_EQ(alice.CallManager().GetCallsCount(), 1u);
    const auto ringing = alice.CallManager().GetCalls().front();
    names[ringing.get()] = L"callee";
    ASSERT_TRUE(alice.Await([&] { return ringing->GetState() == State::kAlerting; }, 20s))
        << callee->LogTail();

    const Refusal roads[] = {
        {"Dialled", [&] { dialler.PlaceCall(sip::NameAddr(bob.Aor()), nullptr, nullptr, true); }},
        {"FromALogItem",
         [&] { EXPECT_EQ(dialler.CallAddress(sip::NameAddr(bob.Aor())), nullptr); }},
    };
    for (const Refusal& road : roads) {
        SCOPED_TRACE(road.name);
        notices.shown.clear();
        dialler.GetCallOptions()->role = L"sales";
        road.place();
        EXPECT_EQ(alice.CallManager().GetCalls(),
                  std::vector<std::shared_ptr<mdl::ILocalCallChannel>>{ringing});
        EXPECT_EQ(ShownCards(), (std::vector<std::wstring>{L"Calling callee@127.0.0.1...[Cancel]",
                                                           L"!Failed to setup the call[more...]"}));
        EXPECT_EQ(dialler.GetCallOptions()->role, L"sales");
        Layout();
        EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L callee"}));
        Shot(std::string("calls-tab-refused-call-") + road.name + ".png");
        gui::LinkButton* more = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (more = FindLink("more...")) != nullptr; }));
        ClickOn(more);
        ASSERT_TRUE(PumpUntil([&] { return !notices.shown.empty(); }));
        EXPECT_EQ(notices.shown,
                  std::vector<std::wstring>{L"Another call is still being set up. Call again once "
                                            L"it has been answered or has ended."});
        // The user closes the failure card.
        cards->GetItems().back()->RequestClose();
        ASSERT_TRUE(PumpUntil([&] { return FindLink("more...") == nullptr; }));
    }

    ringing->HangupClick();
    EXPECT_TRUE(alice.Await([&] { return !callee->IsRunning(); }, 20s)) << callee->LogTail();
    EXPECT_EQ(callee->Wait(1s), 0) << callee->LogTail();
    for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
    guitest::Settle();
}

// alice's contact list at the lab's list server, which names her colleagues. (The lab takes a
// user's configuration as a whole: the encryption baresip asks for is given again.)
class CallsTabListedTest : public CallsTabTest {
protected:
    explicit CallsTabListedTest(const std::string& srtp = "mandatory") {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": ")" + srtp +
                      R"(", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                      std::to_string(lab.SearchListPort()) + R"(;transport=tcp"})");
    }
    // Whether alice's list holds a member by `name`.
    bool Lists(const std::wstring& name) {
        mdl::IContactListManager* contacts = alice.Account().GetContactListManager();
        if (contacts == nullptr) return false;
        const auto members = contacts->GetRemoteContacts();
        return std::any_of(members.begin(), members.end(),
                           [&name](const auto& member) { return member->GetOwnName() == name; });
    }
};

// alice transfers carol's call to bob, whom she holds: only bob's row offers itself as the
// target, and the finished transfer is confirmed naming both as her list names them.
TEST_F(CallsTabListedTest, ATransferOffersOnlyTheOtherRowAndConfirmsTheFinishedTransfer) {
    transfers = true;
    OpenTab();
    ASSERT_TRUE(PumpUntil([&] { return Lists(L"Bob Baker") && Lists(L"Carol Cooper"); }, 30s))
        << lab.Journal();
    auto toBob = Connect(bob, L"bob", false);
    auto toCarol = Connect(carol, L"carol", true);
    ASSERT_TRUE(toBob && toCarol);
    auto* bobRow = dynamic_cast<gui::LocalCallListItem*>(RowOf(toBob));
    auto* carolRow = dynamic_cast<gui::LocalCallListItem*>(RowOf(toCarol));
    ASSERT_TRUE(bobRow != nullptr && carolRow != nullptr);
    list->SetCurrentItem(carolRow);
    Layout();
    wxWindow* transfer = carolRow->FindWindow(gui::LocalCallListItem::kTransferId);
    ASSERT_NE(transfer, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, transfer->GetId());
    click.SetEventObject(transfer);
    transfer->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(alice.Await([&] { return toCarol->GetState() == State::kTransferring; }, 20s));
    Layout();
    // The button is made the first time the row can take the transfer.
    const auto offered = [](gui::LocalCallListItem* row) {
        const wxWindow* here = row->FindWindow(gui::LocalCallListItem::kTransferHereId);
        return here != nullptr && here->IsShownOnScreen();
    };
    EXPECT_TRUE(offered(bobRow));
    EXPECT_FALSE(offered(carolRow)) << "the call being transferred is no target of its own";
    Shot("calls-tab-transfer-pending.png");
    wxWindow* here = bobRow->FindWindow(gui::LocalCallListItem::kTransferHereId);
    wxCommandEvent pick(wxEVT_BUTTON, here->GetId());
    pick.SetEventObject(here);
    here->GetEventHandler()->ProcessEvent(pick);
    ASSERT_TRUE(alice.Await([&] { return toCarol->GetState() == State::kTerminated; }, 20s))
        << carol.LogTail();
    const std::wstring done = L"Transferring Carol Cooper to Bob Baker";
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto shown = ShownCards();
            return std::find(shown.begin(), shown.end(), done) != shown.end();
        },
        10s))
        << testing::PrintToString(ShownCards());
    Shot("calls-tab-transferred.png");
}

// ... and calls to her that come with media encrypted (baresip) or plain (SIPp).
class CallsTabCallersTest : public CallsTabListedTest {
protected:
    CallsTabCallersTest() : CallsTabListedTest("prefer") {}
};

// Calls from a colleague alice's list names show the list's name on the row and the ringing
// card, whatever name the caller writes itself; a caller the list does not know shows the name
// it gives, else its number.
TEST_F(CallsTabCallersTest, ACallerIsNamedAsTheContactListNamesThem) {
    OpenTab();
    ASSERT_TRUE(PumpUntil([&] { return Lists(L"Bob Baker"); }, 30s)) << lab.Journal();
    testsupport::TempDir sippDir;
    const struct {
        const char* what;
        std::string from;  // empty: bob's own phone calls
        std::wstring name;
        const char* shot;
    } cases[] = {
        {"bob's phone", "", L"Bob Baker", "calls-tab-ringing-colleague.png"},
        {"a name of its own on bob's address", "\"Bobby\" <sip:bob@" + domain + ">", L"Bob Baker",
         nullptr},
        {"a stranger's name", "\"Dana Dunn\" <sip:dana@" + domain + ">", L"Dana Dunn", nullptr},
        {"an unknown number", "<sip:+4670555123@" + domain + ";user=phone>", L"+4670555123",
         "calls-tab-ringing-number.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = alice.Incoming();
        std::unique_ptr<testsupport::ChildProcess> caller;
        if (c.from.empty()) {
            ASSERT_TRUE(bob.Command("dial", aliceUri));
        } else {
            const auto scenario = sippDir.Path() / ("caller" + std::to_string(&c - cases) + ".xml");
            testsupport::WriteFilledScenario(
                std::string(SIPP_SCENARIO_DIR) + "/invite_through_registrar_uac.xml",
                // No identity the server asserts; the scenario's header lines take harmless ones.
                {{"FROM", c.from},
                 {"IDENTITY", "Subject: a call"},
                 {"HEADER", "Priority: normal"},
                 {"TALK_MS", "100"}},
                scenario);
            caller = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
                .argv = testsupport::SippClientArguments(scenario, registrar.TcpPort(), "caller",
                                                         domain, 60s),
                .workingDirectory = sippDir.Path(),
                .logFile = sippDir.Path() / (scenario.stem().string() + ".log")});
        }
        const auto log = [&] { return caller ? caller->LogTail() : bob.LogTail(); };
        ASSERT_TRUE(alice.Await([&] { return alice.Incoming() != before; }, 30s))
            << log() << registrar.Process().LogTail();
        const auto call = alice.Incoming();
        ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kRinging; }, 20s)) << log();
        names[call.get()] = L"caller";
        Layout();
        auto* row = dynamic_cast<gui::LocalCallListItem*>(RowOf(call));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetNameLabel(), c.name);
        const std::wstring card = c.name + L" is calling. [Answer][Decline]";
        EXPECT_TRUE(PumpUntil(
            [&] {
                const auto shown = ShownCards();
                return std::find(shown.begin(), shown.end(), card) != shown.end();
            },
            10s))
            << testing::PrintToString(ShownCards());
        if (c.shot != nullptr) Shot(c.shot);
        call->Hangup();
        ASSERT_TRUE(AwaitCalls(0)) << log();
        // SIPp's caller ends on the refusal it did not expect; its verdict is not the point here.
        if (caller) {
            EXPECT_TRUE(alice.Await([&] { return !caller->IsRunning(); }, 20s)) << log();
        }
    }
}

// Names that come after bob's call began to ring: the row and its ringing card take them.
class CallsTabLateNameTest : public CallsTabTest {
protected:
    // bob's call to alice, once it rings on its row.
    gui::LocalCallListItem* BobRings() {
        const auto before = alice.Incoming();
        EXPECT_TRUE(bob.Command("dial", aliceUri));
        const bool ringing = alice.Await(
            [&] {
                return alice.Incoming() != before &&
                       alice.Incoming()->GetState() == State::kRinging;
            },
            30s);
        EXPECT_TRUE(ringing) << bob.LogTail();
        if (!ringing) return nullptr;
        names[alice.Incoming().get()] = L"bob";
        Layout();
        return dynamic_cast<gui::LocalCallListItem*>(RowOf(alice.Incoming()));
    }
    // Whether the row and the ringing card name the caller `name`.
    bool Names(gui::LocalCallListItem* row, const std::wstring& name) {
        const std::wstring card = name + L" is calling. [Answer][Decline]";
        return PumpUntil(
            [&] {
                const auto shown = ShownCards();
                return row->GetNameLabel() == name &&
                       std::find(shown.begin(), shown.end(), card) != shown.end();
            },
            20s);
    }
};

TEST_F(CallsTabLateNameTest, AContactListThatArrivesLaterNamesTheRingingCaller) {
    OpenTab();
    gui::LocalCallListItem* row = BobRings();
    ASSERT_NE(row, nullptr);
    const std::wstring address = orlisk::Utf8ToWideString("bob@" + domain);
    ASSERT_TRUE(Names(row, address)) << row->GetNameLabel() << testing::PrintToString(ShownCards());
    Shot("calls-tab-ringing-unnamed.png");

    // alice's contact list, given to her account while the call rings. (The lab takes a user's
    // configuration as a whole: the encryption baresip asks for is given again.)
    lab.Admin(
        "POST", "/_admin/configuration",
        R"({"userId": "alice", "srtpSupport": "mandatory", "contactListUri": "sip:myContacts@127.0.0.1:)" +
            std::to_string(lab.SearchListPort()) + R"(;transport=tcp"})");
    alice.Account().GetRemoteSettingsManager()->RequestConfiguration(
        lab.BaseUrlW() + L"/dialcraft/userinfo.xml", L"alice", L"alice-secret");
    EXPECT_TRUE(Names(row, L"Bob Baker"))
        << row->GetNameLabel() << testing::PrintToString(ShownCards());
    Shot("calls-tab-ringing-named-later.png");
}

TEST_F(CallsTabLateNameTest, TheServersCardThatArrivesLaterNamesTheRingingCaller) {
    remoteParty = true;
    OpenTab();
    gui::LocalCallListItem* row = BobRings();
    ASSERT_NE(row, nullptr);
    // bob comes by his address alone: the card's name, fetched once the row is up, stands in.
    EXPECT_TRUE(Names(row, L"Bob Baker"))
        << row->GetNameLabel() << testing::PrintToString(ShownCards());
}

// The list's rebuild of the remote rows waits on a clock of the test's own: the list enters it
// while it hears of a call's end, so the rebuild it starts then is timed by the test, while the
// calls and the engine keep the real loop.
class CallsTabRefreshTest : public CallsTabTest {
protected:
    CallsTabRefreshTest() { clock.Leave(); }

    // Outlives the list, which stops the pending rebuild's timer as it goes.
    testsupport::VirtualEventLoop clock;
};

// Calls that end less than 10 ms apart rebuild the remote rows once; 10 ms apart, twice.
TEST_F(CallsTabRefreshTest, CallsEndingWithinTenMillisecondsRebuildTheRemoteRowsOnce) {
    // Before the list's own handler of an ending, and after it.
    const auto enter =
        alice.CallManager().ConnectCallTerminated([this](const auto&) { clock.Enter(); });
    OpenTab();
    const auto leave =
        alice.CallManager().ConnectCallTerminated([this](const auto&) { clock.Leave(); });
    const struct {
        std::chrono::milliseconds apart;
        int rebuilds;
    } cases[] = {{0ms, 1}, {9ms, 1}, {10ms, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apart.count());
        auto first = Connect(bob, L"bob", false);
        auto second = Connect(carol, L"carol", true);
        ASSERT_TRUE(first && second);
        const int before = list->GetRemoteRefreshCount();
        first->HangupClick();
        ASSERT_TRUE(AwaitCalls(1));
        clock.AdvanceBy(c.apart);
        second->HangupClick();
        ASSERT_TRUE(AwaitCalls(0));
        clock.AdvanceBy(9ms);
        EXPECT_EQ(list->GetRemoteRefreshCount(), before + c.rebuilds - 1)
            << "rebuilt before the last end's 10 ms were up";
        clock.AdvanceBy(1ms);
        EXPECT_EQ(list->GetRemoteRefreshCount(), before + c.rebuilds);
        EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# There are currently no active calls"}));
    }
}

TEST_F(CallsTabTest, TheFocusSkipsHeadingsAndCallCommandsReachOnlyTheCurrentLocalRow) {
    OpenTab();
    auto first = Connect(bob, L"bob", false);
    auto second = Connect(carol, L"carol", true);
    ASSERT_TRUE(first && second);

    // The current row is carol's: hold goes to her call alone.
    ASSERT_EQ(page->GetCurrentLocalCall(), second);
    list->OnCallOperation(gui::MenuCallOperation::kHoldResume);
    ASSERT_TRUE(alice.Await([&] { return second->GetState() == State::kOnHold; }, 20s));
    EXPECT_EQ(first->GetState(), State::kOnHold) << "held when carol's call started";

    // A heading as the current row takes no command.
    list->SetCurrentItem(list->GetItem(0));
    EXPECT_EQ(page->GetCurrentLocalCall(), nullptr);
    list->OnCallOperation(gui::MenuCallOperation::kHangup);
    alice.Talk(300ms);
    EXPECT_EQ(alice.CallManager().GetCallsCount(), 2u);

    list->FocusFirstRow();
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedItem() == RowOf(first); }, 3s))
        << "the heading above it never takes the focus";
    list->OnAttendantOperation(gui::MenuAttendantOperation::kCallsDown);
    EXPECT_TRUE(PumpUntil([&] { return list->GetSelectedItem() == RowOf(second); }, 3s));
    list->OnAttendantOperation(gui::MenuAttendantOperation::kCallsUp);
    EXPECT_TRUE(PumpUntil([&] { return list->GetSelectedItem() == RowOf(first); }, 3s));

    // Answering a call that is not ringing asks the call first and does nothing.
    list->SetCurrentItem(RowOf(first));
    list->OnCallOperation(gui::MenuCallOperation::kAnswer);
    list->OnCallOperation(gui::MenuCallOperation::kHangup);
    ASSERT_TRUE(AwaitCalls(1));
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L carol"}));
}

// A second click on the current row hands the keyboard focus on to the row's first control; the
// row stays the selected call, the one the call commands that need it act from.
TEST_F(CallsTabTest, ARowClickedTwiceStaysTheSelectedCall) {
    OpenTab();
    auto first = Connect(bob, L"bob", false);
    auto second = Connect(carol, L"carol", true);
    ASSERT_TRUE(first && second);
    gui::ListItem* row = RowOf(first);
    ASSERT_NE(row, nullptr);
    // The row's own margin, left of its controls.
    const wxPoint margin(2, row->GetSize().y / 2);
    ClickOn(row, margin);
    ASSERT_TRUE(PumpUntil([&] { return row->IsCurrent() && row->IsFocused(); }, 3s));
    ClickOn(row, margin);
    ASSERT_TRUE(PumpUntil([&] { return row->HasFocusedChild(); }, 3s))
        << "the focus stays on the row itself";
    Shot("calls-tab-row-clicked-twice.png");
    EXPECT_EQ(page->GetSelectedLocalCall(), first);
    list->OnAttendantOperation(gui::MenuAttendantOperation::kCallsDown);
    EXPECT_TRUE(PumpUntil([&] { return list->GetSelectedItem() == RowOf(second); }, 3s))
        << "Calls Down goes on from the clicked row";
}

// The sound settings of the program over a null sink and source of the private server.
TEST_F(CallsTabTest, SoundWarningsFollowTheMuteAndDevicesAndTheirLinksUnmute) {
    const std::string sinkArguments =
        "module-null-sink sink_name=ListOut sink_properties=device.description=ListOut";
    Pactl("load-module " + sinkArguments);
    Pactl(
        "load-module module-null-source source_name=ListMic "
        "description=ListMic");
    auto settings = std::make_shared<testsupport::MemorySettingsManager>();
    settings->Seed(L"/Audio/Speaker/InputDevice", L"ListMic");
    settings->Seed(L"/Audio/Speaker/OutputDevice", L"ListOut");
    settings->Seed(L"/Audio/Speaker/RingerDevice", L"ListOut");
    audio = std::make_unique<mdl::AudioManager>(settings);
    ASSERT_TRUE(audio->GetSoundExists());
    const std::wstring micCard = L"!Your microphone is on mute.[Unmute microphone.]";
    const std::wstring speakerCard = L"!Your speakers are on mute.[Unmute speakers.]";
    const std::wstring noDeviceCard = L"!No speaker or microphone detected";
    const auto cardsShown = [&] {
        Layout();
        return ShownCards();
    };

    Pactl("set-source-mute ListMic 1");
    ASSERT_TRUE(PumpUntil([&] { return audio->GetMicMute(); }, 5s));
    OpenTab();
    EXPECT_EQ(cardsShown(), std::vector<std::wstring>{}) << "no call, so nothing to warn about";

    auto first = Connect(bob, L"bob", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(cardsShown(), std::vector<std::wstring>{micCard});

    // Muted twice and checked again by a new call: one speaker card all along.
    Pactl("set-sink-mute ListOut 1");
    ASSERT_TRUE(PumpUntil([&] { return cardsShown().size() == 2; }, 5s));
    Pactl("set-sink-mute ListOut 1");
    auto second = Connect(carol, L"carol", true);
    ASSERT_TRUE(second);
    EXPECT_EQ(cardsShown(), (std::vector<std::wstring>{micCard, speakerCard}));

    ClickOn(FindLink("Unmute microphone."));
    ASSERT_TRUE(PumpUntil([&] { return Pactl("get-source-mute ListMic") == "Mute: no"; }, 5s));
    EXPECT_EQ(cardsShown(), std::vector<std::wstring>{speakerCard});
    ClickOn(FindLink("Unmute speakers."));
    ASSERT_TRUE(PumpUntil([&] { return Pactl("get-sink-mute ListOut") == "Mute: no"; }, 5s));
    EXPECT_EQ(cardsShown(), std::vector<std::wstring>{});

    // The device check runs every 10 s. Without any sink there is no output to fall back on.
    Pactl("unload-module module-null-sink");
    ASSERT_TRUE(
        PumpUntil([&] { return cardsShown() == std::vector<std::wstring>{noDeviceCard}; }, 15s));
    Pactl("load-module " + sinkArguments);
    ASSERT_TRUE(PumpUntil([&] { return cardsShown().empty(); }, 15s));

    // The end of the last call takes the microphone warning with it.
    Pactl("set-source-mute ListMic 1");
    ASSERT_TRUE(PumpUntil([&] { return cardsShown() == std::vector<std::wstring>{micCard}; }, 5s));
    first->HangupClick();
    second->HangupClick();
    ASSERT_TRUE(AwaitCalls(0));
    EXPECT_EQ(cardsShown(), std::vector<std::wstring>{});
}

class RemoteCallsTabTest : public CallsTabTest {
protected:
    // alice's side of a call on her line; `params` go on her target.
    std::string Alice(const std::vector<std::pair<std::string, std::string>>& params = {},
                      const std::string& target = "sip:alice@127.0.0.1:5999") const {
        return Party("local", "Alice", aliceUri, target, params);
    }
    // The far end, reached through the registrar.
    std::string Far(const std::string& user,
                    const std::vector<std::pair<std::string, std::string>>& params = {}) const {
        const std::string aor = "sip:" + user + "@" + domain;
        return Party("remote", user, aor, aor, params);
    }
    std::wstring Number(const std::string& user) const {
        return orlisk::Utf8ToWideString(user + "@" + domain);
    }
    std::wstring Line(const std::string& from) const {
        return L"R " + Number(from) + L" > " + Number("alice");
    }
};

TEST_F(RemoteCallsTabTest, OnlyCallsAliceMayPickUpGetARowQueuedOnesFirst) {
    OpenTab();
    struct Case {
        const char* name;
        std::string callId;
        std::string dialog;
        bool shown;
    };
    const Case cases[] = {
        {"waiting longest in the queue", "q-1200",
         Dialog("q-1200", "confirmed", "receiver", Alice(),
                Far("dave",
                    {{"orlisk-media-service", "queued"}, {"orlisk-queued-timestamp", "1200"}})),
         true},
        {"a voicemail leg", "vm",
         Dialog("vm", "confirmed", "receiver", Alice(),
                Far("dave", {{"orlisk-media-service", "voice_rec"}})),
         false},
        {"the parked leg of alice's own meet", "meet",
         Dialog("meet", "confirmed", "receiver",
                Alice({{"orlisk-media-service", "ad-hoc-conf"},
                       {"conference-owner-leg", "true"},
                       {"ad-hoc-conf-id", "m-1"}}),
                Far("dave", {{"orlisk-media-service", "parked"}})),
         false},
        {"a parked meet leg whose owner flag is not exactly true", "meet-2",
         Dialog("meet-2", "confirmed", "receiver",
                Alice({{"orlisk-media-service", "ad-hoc-conf"},
                       {"conference-owner-leg", "True"},
                       {"ad-hoc-conf-id", "m-2"}}),
                Far("erin", {{"orlisk-media-service", "parked"}})),
         true},
        {"on alice's mobile app", "mobile",
         Dialog("mobile", "confirmed", "receiver", Alice({{"aptype", "mobile_voip"}}), Far("dave")),
         false},
        {"placed by alice herself", "own",
         Dialog("own", "early", "initiator", Alice(), Far("dave")), false},
        {"queued later", "q-1500",
         Dialog(
             "q-1500", "confirmed", "receiver", Alice(),
             Far("bob", {{"orlisk-media-service", "queued"}, {"orlisk-queued-timestamp", "1500"}})),
         true},
        {"ringing for alice", "ring",
         Dialog("ring", "early", "receiver", Alice(), Far("carol", {{"subject", "Offer"}})), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serverCalls->Publish(c.dialog);
        EXPECT_EQ(RemoteRow(orlisk::Utf8ToWideString(c.callId)) != nullptr, c.shown);
    }
    Layout();
    // Rows that are not queued keep the order they came in.
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Remote calls", Line("dave"), Line("bob"),
                                                  Line("erin"), Line("carol")}));
    gui::RemoteCallListItem* ringing = RemoteRow(L"ring");
    ASSERT_NE(ringing, nullptr);
    EXPECT_EQ(ringing->GetStateLabel(), "Ringing");
    EXPECT_EQ(ringing->GetFromNameLabel(), "carol");
    EXPECT_EQ(ringing->GetSubjectLabel(), "Offer");
    EXPECT_EQ(ringing->GetFromMarkLabel(), "External");
    EXPECT_EQ(RemoteRow(L"q-1200")->GetStateLabel(), "Queued");
    EXPECT_EQ(list->GetCurrentItem(), nullptr) << "a remote row never becomes current by itself";

    // The server's end of a call takes its row; the last one takes the heading too.
    for (const char* callId : {"q-1200", "meet-2", "ring", "q-1500"})
        serverCalls->End(orlisk::Utf8ToWideString(callId));
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# There are currently no active calls"}));
}

TEST_F(RemoteCallsTabTest, TheHistoryLineNamesWhoDivertedPickedUpOrParkedTheCall) {
    OpenTab();
    const std::string carol = "sip:+4930123@" + domain + ";user=phone";
    struct Case {
        const char* name;
        std::string history;
        std::wstring shown;
    };
    const Case cases[] = {
        {"diverted by a named party",
         "<h:diverted-by display-name=\"Carol\">" + carol + "</h:diverted-by>",
         L"Diverted by Carol, +4930123"},
        {"diverted by a number", "<h:diverted-by>" + carol + "</h:diverted-by>",
         L"Diverted by +4930123"},
        {"picked up from",
         "<h:picked-up-from display-name=\"Carol\">" + carol + "</h:picked-up-from>",
         L"Picked up from Carol, +4930123"},
        {"parked by", "<h:parked-by display-name=\"Carol\">" + carol + "</h:parked-by>",
         L"Parked by Carol, +4930123"},
        {"no answer", "<h:no-answer display-name=\"Carol\">" + carol + "</h:no-answer>",
         L"No answer Carol, +4930123"},
        {"a report without history leaves the line alone", "", L"No answer Carol, +4930123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serverCalls->Publish(Dialog("h", "early", "receiver", Alice(), Far("dave"), c.history));
        ASSERT_NE(RemoteRow(L"h"), nullptr);
        EXPECT_EQ(RemoteRow(L"h")->GetHistoryLabel().ToStdWstring(), c.shown);
    }
}

// A party the server's document leaves out reads as absent: no words of its own, nobody
// else's either.
TEST_F(RemoteCallsTabTest, APartyMissingFromTheServersReportShowsNothing) {
    handler = std::make_unique<gui::RemotePersonalCallHandler>(
        *serverCalls, cards, [] { return std::vector<mdl::AnswerPlaceInfo>{}; });
    OpenTab();
    const RemoteCall call = serverCalls->Publish(Dialog("lone", "early", "receiver", Alice(), ""));
    gui::RemoteCallListItem* row = RemoteRow(L"lone");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->IsFromNameShown());
    EXPECT_EQ(row->GetFromNumberLabel(), "");
    EXPECT_EQ(row->GetFromMarkLabel(), "") << "no party, so neither internal nor external";
    EXPECT_EQ(row->GetToNumberLabel().ToStdWstring(), Number("alice"));
    EXPECT_EQ(row->GetToMarkLabel(), "External");

    const RemoteCall outgoing =
        serverCalls->Publish(Dialog("out", "confirmed", "initiator", Alice(), ""));
    const gui::RemotePersonalCallItem* item = handler->FindItem(outgoing.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->BuildCardText(), L"You are currently speaking on another device");
}

// A local call still being set up (or ringing here) must not be disturbed by a pick-up.
TEST_F(RemoteCallsTabTest, PickUpIsOfferedOnlyWhileNoLocalCallIsBeingSetUpAndReplacesTheQueuedLeg) {
    OpenTab();
    // The queue holds dave on its leg towards bob's phone; the pick-up replaces dave's side there.
    serverCalls->Publish(Dialog("q", "confirmed", "receiver", Alice({}, bob.Aor()),
                                Far("dave", {{"orlisk-media-service", "queued"}})));
    gui::RemoteCallListItem* row = RemoteRow(L"q");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->IsPickUpShown());

    ASSERT_TRUE(carol.Command("dial", aliceUri));
    ASSERT_TRUE(alice.Await([&] { return alice.Incoming() != nullptr; }, 20s)) << carol.LogTail();
    auto incoming = alice.Incoming();
    names[incoming.get()] = L"carol";
    ASSERT_TRUE(alice.Await([&] { return incoming->GetState() == State::kRinging; }, 10s));
    EXPECT_FALSE(row->IsPickUpShown()) << "a call rings here";
    incoming->Answer();
    ASSERT_TRUE(alice.Await([&] { return incoming->GetState() == State::kConnected; }, 20s));
    EXPECT_TRUE(row->IsPickUpShown()) << "a connected call is no reason to wait";
    incoming->HoldClick();
    ASSERT_TRUE(alice.Await([&] { return incoming->GetState() == State::kOnHold; }, 20s));
    EXPECT_TRUE(row->IsPickUpShown());
    Shot("calls-tab-remote.png");
    const int refreshes = list->GetRemoteRefreshCount();
    incoming->HangupClick();
    ASSERT_TRUE(AwaitCalls(0));
    // The call's end makes the remote rows anew: the row clicked is the new one.
    ASSERT_TRUE(PumpUntil([&] { return list->GetRemoteRefreshCount() > refreshes; }, 10s));

    // The pick-up is a new call of this computer to the leg that holds the queued caller.
    ClickOn(RemoteRow(L"q")->GetDefaultChild());
    ASSERT_TRUE(AwaitCalls(1));
    const auto pickUp = alice.CallManager().GetCalls().front();
    EXPECT_EQ(pickUp->GetRemoteNameAddr().uri().user(), "bob");
    names[pickUp.get()] = L"bob";
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# Local calls", L"L bob", L"# Remote calls",
                                                  Line("dave")}));
}

TEST_F(RemoteCallsTabTest, ACampOnThatWaitedTooLongMarksTheRowAndBadValuesMarkNothing) {
    OpenTab();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> params;
        bool atOnce;
        bool later;
    };
    const Case cases[] = {
        {"waited its whole time",
         {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "30"}},
         true,
         true},
        {"alice's own wait counts for her",
         {{"x-camp-on-duration", "30"},
          {"x-attendant-user", "alice"},
          {"x-camp-on-wait", "31"},
          {"x-camp-on-wait-group", "10"}},
         false,
         true},
        {"the group's wait for another attendant",
         {{"x-camp-on-duration", "30"},
          {"x-attendant-user", "bob"},
          {"x-camp-on-wait", "10"},
          {"x-camp-on-wait-group", "60"}},
         false,
         false},
        {"a wait that is no number",
         {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "3O"}},
         false,
         false},
        {"no wait at all", {{"x-camp-on-duration", "30"}}, false, false},
        {"no camp-on", {{"x-camp-on-wait-group", "1"}}, false, false},
    };
    int index = 0;
    std::vector<gui::RemoteCallListItem*> rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string callId = "c-" + std::to_string(index++);
        // The waiting caller is the party served by a pick-up: its target carries the camp-on.
        auto params = c.params;
        params.emplace_back("orlisk-media-service", "queued");
        serverCalls->Publish(Dialog(callId, "confirmed", "receiver", Alice(), Far("dave", params)));
        rows.push_back(RemoteRow(orlisk::Utf8ToWideString(callId)));
        ASSERT_NE(rows.back(), nullptr);
        EXPECT_EQ(rows.back()->IsHighlighted(), c.atOnce);
    }
    // One second to go for alice's own wait.
    EXPECT_TRUE(PumpUntil([&] { return rows[1]->IsHighlighted(); }, 10s));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i]->IsHighlighted(), cases[i].later);
    }
    Layout();
    EXPECT_TRUE(guitest::ShowsColour(rows[0], wxColour(255, 234, 234), 2));
}

// Calls the server controls are picked up on a registered device the user chooses.
TEST_F(RemoteCallsTabTest, TheDeviceMenuListsEveryTypeAndPicksTheDeviceItShows) {
    callControl = true;
    for (int i = 0; i < 24; ++i) {
        const std::wstring type = i == 0 ? L"desktop" : L"type" + std::to_wstring(100 + i);
        devices.push_back({L"dev-" + std::to_wstring(i), type, L""});
    }
    devices.push_back({L"dev-desk-2", L"desktop", L""});
    OpenTab();
    serverCalls->Publish(Dialog("cc", "confirmed", "receiver",
                                Alice({{"orlisk-cti-initial-callid", "cti-7"}}),
                                Far("dave", {{"orlisk-media-service", "parked"}})));
    gui::RemoteCallListItem* row = RemoteRow(L"cc");
    ASSERT_NE(row, nullptr);
    row->OnPickUpButton(false);
    wxMenu* menu = row->GetDeviceMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 24u) << "one entry per type, however many";
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "Desk phone");
    const std::vector<int> chosen{gui::RemoteCallListItem::kFirstDeviceId,
                                  gui::RemoteCallListItem::kFirstDeviceId + 21,
                                  gui::RemoteCallListItem::kFirstDeviceId + 23};
    for (int id : chosen) {
        wxCommandEvent choice(wxEVT_MENU, id);
        row->GetEventHandler()->ProcessEvent(choice);
    }
    // Each choice takes the call out of the server's park onto the device type it shows.
    std::vector<std::string> expected;
    for (int id : chosen) {
        const wxMenuItem* entry = menu->FindItem(id);
        ASSERT_NE(entry, nullptr);
        const auto& device = row->GetMenuDevices()[id - gui::RemoteCallListItem::kFirstDeviceId];
        expected.push_back("alice/resume/park/" + orlisk::ToNarrowString(device.deviceType) +
                           "/cti-7");
        const std::wstring label = entry->GetItemLabelText().ToStdWstring();
        EXPECT_TRUE(label == device.deviceType ||
                    (device.deviceType == L"desktop" && label == L"Desk phone"))
            << label;
    }
    ASSERT_TRUE(alice.Await([&] { return CallControlRequests().size() >= 3; }, 30s))
        << lab.Journal();
    // Each choice sends its own request; they may reach the server in any order.
    std::vector<std::string> requests = CallControlRequests();
    std::sort(requests.begin(), requests.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(row->GetMenuDevices()[0].id, L"dev-0") << "the first desk phone, not the second";
    EXPECT_EQ(alice.CallManager().GetCallsCount(), 0u) << "nothing is called on this computer";
}

// A call on another of alice's devices offers in its row's move choice each of her registered
// devices but the one the call is on, by the device's label. The desk phone gets the call through
// the lab's call control; this computer takes it over through the call's dialog: a call of its
// own to the far party, and no request to call control.
TEST_F(RemoteCallsTabTest, AnotherDevicesCallMovesToTheRegisteredDeviceChosenOnItsRow) {
    using mdl::callcontrol::CallControlManager;
    auto* myCalls = dynamic_cast<mdl::MyCallsManager*>(alice.Account().GetMyCallsManager());
    ASSERT_NE(myCalls, nullptr);
    const auto call = std::dynamic_pointer_cast<mdl::HttpCallChannel>(
        myCalls->CreateHttpChannel(Number("bob"), nullptr, L"mobile", L"mobile"));
    ASSERT_NE(call, nullptr);
    call->InitOutgoing();
    ASSERT_TRUE(alice.Await([&] { return !call->GetCtiCallId().empty(); }, 20s)) << lab.Journal();
    const std::string cti = orlisk::ToNarrowString(call->GetCtiCallId());
    // The server reports the mobile's call to bob, answered and named by the call-control id;
    // the call follows its dialog.
    call->SetRemoteCallChannel(serverCalls->Publish(
        Dialog("mobile-1", "confirmed", "initiator",
               Alice({{"aptype", "mobile"}, {"orlisk-cti-initial-callid", cti}}), Far("bob"))));
    ASSERT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 10s));
    std::vector<std::int32_t> moves;
    const boost::signals2::scoped_connection followed =
        dynamic_cast<CallControlManager&>(*call->GetCallControlManager())
            .ConnectStatus(CallControlManager::Operation::Move,
                           [&moves](mdl::callcontrol::RequestStatus status,
                                    const mdl::callcontrol::OperationResult& result) {
                               if (status == mdl::callcontrol::RequestStatus::Finished)
                                   moves.push_back(result.httpStatus);
                           });

    // alice's devices as the lab's call control lists them, and a mobile like the call's own.
    const CallControlManager::Devices listed{{L"201", L"desktop", L"desk phone"},
                                             {L"B\u00fcro 2/\u00fc", L"soft", L"Schreibtisch"},
                                             {L"+46701001", L"mobile", L""}};
    auto* rows = new guitest::SimpleList(panel);
    sizer->Add(rows, 1, wxEXPAND);
    auto* row = new gui::LocalCallListItem(
        rows, rows, call, true,
        gui::LocalCallListItem::Services{
            .localCalls = &alice.CallManager(),
            .cards = cards,
            .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
                return alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
            },
            .registeredDevices = [&listed] { return listed; },
            .applicationName = L"Dialcraft",
        });
    rows->AddItem(row);
    rows->SelectItem(row, true);
    ShowFrame();
    frame->SetSize(wxSize(760, 420));
    Layout();
    wxChoice* choice = row->GetMoveChoice();
    ASSERT_NE(choice, nullptr);
    std::vector<wxString> entries;
    for (unsigned entry = 0; entry < choice->GetCount(); ++entry)
        entries.push_back(choice->GetString(entry));
    EXPECT_EQ(entries, (std::vector<wxString>{"Desk phone [201, desk phone]", "soft [Dialcraft]"}));
    wxWindow* move = nullptr;
    for (wxWindow* child : row->GetChildren())
        if (child->GetToolTipText() == "Move Call") move = child;
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(move->IsShownOnScreen());
    Shot("row-move-device.png");

    const struct {
        int entry;
        std::vector<std::string> requests;  // the call-control requests it makes
        std::vector<std::int32_t> answers;
        unsigned callsHere;
    } cases[] = {
        {0, {"alice/move/desktop/201/" + cti}, {200}, 0},
        {1, {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::size_t before = CallControlRequests().size();
        moves.clear();
        choice->SetSelection(c.entry);
        ClickOn(move);
        if (!c.answers.empty()) {
            ASSERT_TRUE(alice.Await([&] { return moves.size() == c.answers.size(); }, 10s))
                << lab.Journal();
        }
        EXPECT_TRUE(AwaitCalls(c.callsHere));
        const std::vector<std::string> all = CallControlRequests();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            c.requests);
        EXPECT_EQ(moves, c.answers);
    }
    const auto here = alice.CallManager().GetCalls();
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here.front()->GetRemoteNameAddr().uri().user(), "bob");
    rows->RemoveAllItems();
}

TEST_F(RemoteCallsTabTest, TheOwnDeviceCardOffersToMoveAConfirmedCallHere) {
    handler = std::make_unique<gui::RemotePersonalCallHandler>(*serverCalls, cards, [this] {
        return alice.Account().GetRemoteSettingsManager()->GetRemoteSettings()->GetAnswerPlaces();
    });
    OpenTab();
    const auto deskCall = [&](const std::string& state,
                              std::vector<std::pair<std::string, std::string>> params) {
        params.insert(params.begin(), {"aptype", "desktop"});
        return Dialog("desk", state, "initiator", Alice(params), Far("bob"));
    };
    const std::wstring card = L"You are currently speaking on your Desk phone[Move here]";
    serverCalls->Publish(deskCall("early", {}));
    Layout();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{}) << "no card while it rings";
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"# There are currently no active calls"}))
        << "a call on alice's own desk gets no row";

    serverCalls->Publish(deskCall("confirmed", {}));
    Layout();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{card});

    ClickOn(FindLink("Move here"));
    ASSERT_TRUE(AwaitCalls(1));
    const auto moved = alice.CallManager().GetCalls().front();
    EXPECT_EQ(moved->GetRemoteNameAddr().uri().user(), "bob");
    // bob answers at once; the call's own notice of calling goes with that.
    ASSERT_TRUE(alice.Await([&] { return moved->GetState() == State::kConnected; }, 20s))
        << bob.LogTail();
    // The server reports the desk's dialog as replaced by this computer's call.
    serverCalls->Publish(
        deskCall("confirmed", {{"initial-call-id", orlisk::ToNarrowString(moved->GetCallId())}}));
    Layout();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});

    serverCalls->Publish(
        Dialog("app", "confirmed", "initiator", Alice({{"aptype", "mobile_voip"}}), Far("carol")));
    Layout();
    EXPECT_EQ(ShownCards(),
              std::vector<std::wstring>{L"You are currently speaking on your Mobile[Move here]"});
    serverCalls->End(L"app");
    Layout();
    EXPECT_EQ(ShownCards(), std::vector<std::wstring>{});
}

// The calls tab over alice's account signed in through the lab's presence server, her SIP proxy
// here: her desk phone or the call-centre server (SIPp) publishes the dialog state of the calls
// on her line, and the presence server notifies the account's own subscription to it, whose
// remote calls the tab and the own-device card show.
class ServerLineCallsTabTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << presence.Process().LogTail();
        calls = alice.Account().GetRemoteCallManager();
        ASSERT_NE(calls, nullptr);
    }
    void TearDown() override {
        handler.reset();
        // The list and its cards go with the frame, before the remote calls they show.
        FrameTest::TearDown();
    }

    void OpenTab() {
        handler = std::make_unique<gui::RemotePersonalCallHandler>(*calls, cards, [this] {
            return alice.Account()
                .GetRemoteSettingsManager()
                ->GetRemoteSettings()
                ->GetAnswerPlaces();
        });
        new gui::ZiruDerPanel(cards, panel, sizer);
        auto* owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
        auto* tabs = new gui::TabControl(owner);
        auto* page = new gui::CallsTabPage(
            nullptr, tabs,
            gui::CallListWindow::Services{
                .localCalls = &alice.CallManager(),
                .remoteCalls = calls,
                .cards = cards,
                .localRows = {.localCalls = &alice.CallManager(), .cards = cards},
                .remoteRows = {.localCalls = &alice.CallManager(), .userId = L"alice"},
            });
        ShowFrame();
        frame->SetSize(wxSize(760, 560));
        list = page->GetCallListPanel()->GetCallListWindow();
        // The list wires itself to the engine on its first loop turn, and rebuilds its remote rows.
        EXPECT_TRUE(PumpUntil([this] { return list->GetRemoteRefreshCount() > 0; }, 10s));
    }
    // The lines of the list: "# heading" or "R <from> > <to>" for a remote call's row.
    std::vector<std::wstring> Lines() const {
        std::vector<std::wstring> lines;
        for (gui::ListItem* item : list->GetItems()) {
            if (auto* heading = dynamic_cast<gui::CallListHeadingItem*>(item))
                lines.push_back(L"# " + heading->GetText());
            else if (auto* remote = dynamic_cast<gui::RemoteCallListItem*>(item))
                lines.push_back(L"R " + remote->GetFromNumberLabel().ToStdWstring() + L" > " +
                                remote->GetToNumberLabel().ToStdWstring());
        }
        return lines;
    }
    gui::RemoteCallListItem* RowFrom(const std::string& user) const {
        for (gui::ListItem* item : list->GetItems()) {
            auto* row = dynamic_cast<gui::RemoteCallListItem*>(item);
            if (row != nullptr && row->GetFromNumberLabel().StartsWith(user + "@")) return row;
        }
        return nullptr;
    }
    std::wstring Line(const std::string& from) const {
        const std::string domain = "@" + presence.Domain();
        return orlisk::Utf8ToWideString("R " + from + domain + " > alice" + domain);
    }
    std::unique_ptr<testsupport::ChildProcess> Publisher(const std::string& scenario) {
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = testsupport::SippClientArguments(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                                     presence.TcpPort(), "alice", presence.Domain(),
                                                     30s),
            .workingDirectory = dir.Path(),
            .logFile = dir.Path() / (scenario + ".log")});
    }
    // The status of alice's one remote call; empty without one.
    std::wstring Status() const {
        const auto remote = calls->GetRemoteCalls();
        return remote.size() == 1 ? remote.front()->GetStatusText() : L"";
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence;
    e2e::HeadlessPhone alice{
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{.sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
                                    .gruu = false}};
    testsupport::TempDir dir;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    mdl::IRemoteCallManager* calls = nullptr;
    std::unique_ptr<gui::RemotePersonalCallHandler> handler;
    gui::CallListWindow* list = nullptr;
};

// The desk rings, connects and hangs up, two seconds apart: its call gets no row of the list,
// and the card that offers to move it here stands only while it is connected.
TEST_F(ServerLineCallsTabTest, TheDesksCallShowsTheOwnDeviceCardOnlyWhileConnected) {
    OpenTab();
    const std::vector<std::wstring> empty{L"# There are currently no active calls"};
    const std::vector<std::wstring> card{
        L"You are currently speaking on your Desk phone[Move here]"};
    const auto desk = Publisher("publish_dialog_info_uac.xml");
    // What the strip and the list show in each state the server reports, as often as it is
    // looked at.
    std::map<std::wstring, std::set<std::vector<std::wstring>>> cardsIn, linesIn;
    const auto look = [&] {
        const std::wstring status = Status();
        if (status.empty()) return;
        cardsIn[status].insert(CardTexts(*cards));
        linesIn[status].insert(Lines());
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            look();
            return Status() == L"Connected" && CardTexts(*cards) == card;
        },
        20s))
        << presence.Process().LogTail();
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "calls-tab-own-device.png"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            look();
            return calls->GetRemoteCalls().empty();
        },
        20s));
    EXPECT_EQ(desk->Wait(20s), 0);
    Pump(300ms);

    using Seen = std::set<std::vector<std::wstring>>;
    EXPECT_EQ(cardsIn[L"Ringing"], Seen{{}}) << "no card while it rings";
    EXPECT_EQ(linesIn[L"Ringing"], Seen{empty});
    EXPECT_EQ(linesIn[L"Connected"], Seen{empty}) << "a call on alice's own desk gets no row";
    EXPECT_TRUE(cardsIn[L"Connected"].contains(card));
    EXPECT_EQ(CardTexts(*cards), std::vector<std::wstring>{}) << "the hang-up takes the card";
    EXPECT_EQ(Lines(), empty);
}

// The server's document of alice's line, through the presence server: only the calls alice may
// pick up get a row (not the voicemail leg, not the call on her mobile app, which gets the
// own-device card), queued callers first by their time in the queue; the end of every call takes
// the rows, the heading and the card.
TEST_F(ServerLineCallsTabTest, TheCallsOnTheLineAliceMayPickUpGetRowsQueuedOnesFirst) {
    OpenTab();
    const auto server = Publisher("publish_line_calls_uac.xml");
    const std::vector<std::wstring> rows{L"# Remote calls", Line("dave"), Line("bob"),
                                         Line("carol")};
    ASSERT_TRUE(PumpUntil([&] { return Lines() == rows; }, 20s))
        << testing::PrintToString(Lines()) << presence.Process().LogTail();
    EXPECT_EQ(calls->GetRemoteCalls().size(), 5u) << "the account holds the hidden calls too";
    gui::RemoteCallListItem* ringing = RowFrom("carol");
    ASSERT_NE(ringing, nullptr);
    EXPECT_EQ(ringing->GetStateLabel(), "Ringing");
    EXPECT_EQ(ringing->GetSubjectLabel(), "Offer");
    EXPECT_EQ(RowFrom("dave")->GetStateLabel(), "Queued");
    EXPECT_EQ(list->GetCurrentItem(), nullptr) << "a remote row never becomes current by itself";
    EXPECT_EQ(CardTexts(*cards),
              std::vector<std::wstring>{L"You are currently speaking on your Mobile[Move here]"})
        << "the call on alice's app is hers to move here";
    panel->Layout();
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "calls-tab-remote-lab.png"));

    ASSERT_TRUE(PumpUntil([&] { return calls->GetRemoteCalls().empty(); }, 20s))
        << testing::PrintToString(Lines());
    EXPECT_EQ(server->Wait(20s), 0);
    const std::vector<std::wstring> none{L"# There are currently no active calls"};
    EXPECT_TRUE(PumpUntil([&] { return Lines() == none; }, 5s)) << testing::PrintToString(Lines());
    EXPECT_EQ(CardTexts(*cards), std::vector<std::wstring>{});
}

// The calls tab over alice's account signed in to the lab, with call control on and her desk
// phone (baresip) linked: the lab publishes the desk's calls through the registrar's presence
// server with their call-control ids, and the account's own calls manager follows each as a call
// this computer controls.
class DeskCallsTabTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The desk offers only SRTP.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "bob", "srtpSupport": "mandatory"})");
        lab.Admin("PUT", "/_admin/presence-server", registrar.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        ASSERT_TRUE(bob.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        {
            mdl::SettingsChangeSet changes(*alice.Account().GetSettingsManager(), 0);
            changes.SetInt(L"/general/enable-call-control", 1);
        }
        desk = std::make_unique<e2e::BaresipPhone>(
            registrar, e2e::BaresipPhone::Options{.user = "alice", .password = "alice-secret"});
        lab.Admin("PUT", "/_admin/devices/alice",
                  R"({"ctrlPort": )" + std::to_string(desk->CtrlPort()) +
                      R"(, "target": "sip:alice-desk@127.0.0.1", "deviceType": "desktop"})");
        myCalls = alice.Account().GetMyCallsManager();
        ASSERT_NE(myCalls, nullptr);
    }

    void OpenTab() {
        auto* owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
        auto* tabs = new gui::TabControl(owner);
        auto* page = new gui::CallsTabPage(
            nullptr, tabs,
            gui::CallListWindow::Services{
                .localCalls = &alice.CallManager(),
                .remoteCalls = &myCalls->GetRemoteCallManager(),
                .myCalls = myCalls,
                .cards = cards,
                .localRows = {.localCalls = &alice.CallManager(),
                              .cards = cards,
                              .registeredDevices = [] { return kDevices; },
                              .applicationName = L"Dialcraft"},
                .remoteRows = {.localCalls = &alice.CallManager(), .userId = L"alice"},
            });
        ShowFrame();
        frame->SetSize(wxSize(760, 420));
        list = page->GetCallListPanel()->GetCallListWindow();
        // The list wires itself to the engine on its first loop turn, and rebuilds its remote rows.
        EXPECT_TRUE(PumpUntil([this] { return list->GetRemoteRefreshCount() > 0; }, 10s));
    }
    // The list as lines: "# heading", "O" for a row of a call on another device, "L" for a call
    // here, "R" for a remote call.
    std::vector<std::wstring> Lines() const {
        std::vector<std::wstring> lines;
        for (gui::ListItem* item : list->GetItems()) {
            if (auto* heading = dynamic_cast<gui::CallListHeadingItem*>(item))
                lines.push_back(L"# " + heading->GetText());
            else if (auto* row = dynamic_cast<gui::LocalCallListItem*>(item))
                lines.push_back(row->GetKind() == gui::CallListItem::kOwnDeviceCall ? L"O" : L"L");
            else if (dynamic_cast<gui::RemoteCallListItem*>(item) != nullptr)
                lines.push_back(L"R");
        }
        return lines;
    }
    gui::LocalCallListItem* OwnDeviceRow() const {
        for (gui::ListItem* item : list->GetItems()) {
            auto* row = dynamic_cast<gui::LocalCallListItem*>(item);
            if (row != nullptr && row->GetKind() == gui::CallListItem::kOwnDeviceCall) return row;
        }
        return nullptr;
    }
    std::string Diagnostics() {
        return desk->LogTail(30) + "\n" + registrar.Process().LogTail(20) + "\n" + lab.Journal();
    }

    // alice's devices as call control lists them: the desk the call is on, and a soft phone.
    inline static const mdl::callcontrol::CallControlManager::Devices kDevices{
        {L"201", L"desktop", L"desk phone"}, {L"alice-soft", L"soft", L""}};
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar{testsupport::KamailioServer::Options{.presence = true}};
    e2e::HeadlessPhone alice{loop, lab, registrar, e2e::HeadlessPhone::Options{}};
    e2e::HeadlessPhone bob{loop, lab, registrar,
                           e2e::HeadlessPhone::Options{.user = "bob", .password = "bob-secret"}};
    std::unique_ptr<e2e::BaresipPhone> desk;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    mdl::IMyCallManager* myCalls = nullptr;
    gui::CallListWindow* list = nullptr;
};

// The desk calls bob and he answers: the call gets a row under "Monitored calls" that becomes
// the current one and offers to move the call to alice's other device; the call's end takes the
// row and the heading.
TEST_F(DeskCallsTabTest, TheDesksCallGetsARowWithItsMoveChoiceUntilItEnds) {
    OpenTab();
    const std::vector<std::wstring> empty{L"# There are currently no active calls"};
    EXPECT_EQ(Lines(), empty);
    lab.Admin("POST", "/_admin/devices/alice/dial?destination=sip:bob@" + registrar.Domain());
    ASSERT_TRUE(PumpUntil([&] { return bob.Incoming() != nullptr; }, 20s)) << Diagnostics();
    const auto atBob = bob.Incoming();
    ASSERT_TRUE(
        PumpUntil([&] { return atBob->GetState() == mdl::ILocalCallChannel::kRinging; }, 20s));
    atBob->Answer();
    const std::vector<std::wstring> shown{L"# Monitored calls", L"O"};
    ASSERT_TRUE(PumpUntil(
        [&] {
            return myCalls->GetHttpChannelCount() == 1 && Lines() == shown &&
                   myCalls->GetHttpChannels().front()->GetState() ==
                       mdl::ILocalCallChannel::kConnected;
        },
        20s))
        << testing::PrintToString(Lines()) << Diagnostics();
    const auto channel = myCalls->GetHttpChannels().front();
    gui::LocalCallListItem* row = OwnDeviceRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetChannel(), channel);
    EXPECT_EQ(list->GetCurrentLocalCall(), channel) << "the new row is the current one";
    EXPECT_EQ(list->GetOwnDeviceCallCount(), 1);
    wxChoice* choice = row->GetMoveChoice();
    ASSERT_NE(choice, nullptr);
    std::vector<wxString> entries;
    for (unsigned entry = 0; entry < choice->GetCount(); ++entry)
        entries.push_back(choice->GetString(entry));
    EXPECT_EQ(entries, std::vector<wxString>{"soft [Dialcraft]"});
    EXPECT_TRUE(choice->IsShownOnScreen());
    panel->Layout();
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "calls-tab-desk-call.png"));

    atBob->HangupClick();
    ASSERT_TRUE(
        PumpUntil([&] { return myCalls->GetHttpChannelCount() == 0 && Lines() == empty; }, 20s))
        << testing::PrintToString(Lines()) << Diagnostics();
    EXPECT_EQ(list->GetOwnDeviceCallCount(), 0);
}

}  // namespace
