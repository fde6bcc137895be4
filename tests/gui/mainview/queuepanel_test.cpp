#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/tglbtn.h>

#include <boost/make_shared.hpp>

#include "app/appviewservices.h"
#include "app/featuremanager.h"
#include "calls/callmanager.h"
#include "core/engine/signinfixture.h"
#include "core/sip_manager/ua/loopbackagent.h"
#include "desktop/isodatetime.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/messaging/queuemanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "orliskutils/base64.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "sip_manager/bodies/queuecontents.h"
#include "sip_manager/ua/queueuac.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/fakeuseraccount.h"
#include "support/freeport.h"
#include "support/memorysettingsmanager.h"
#include "support/partialuaservices.h"
#include "support/settingsstorefolder.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "views/queueinfoitem.h"
#include "views/queueinfopanel.h"
#include "views/standardview.h"
#include "views/standardziruderhandler.h"

namespace {

using namespace std::chrono_literals;

mdl::QueueInfo Queue(const std::wstring& id, const std::wstring& description, int length = 0,
                     int freeAgents = 2, int agents = 2) {
    mdl::QueueInfo queue;
    queue.id = id;
    queue.domain = L"lab.test";
    queue.description = description;
    queue.length = length;
    queue.freeAgents = freeAgents;
    queue.agents = agents;
    return queue;
}

std::wstring IsoText(const wxDateTime& time) {
    std::wstring text;
    gui::FormatIsoDateTime(time, text);
    return text;
}

wxToggleButton* RowButton(gui::QueueInfoItem* item) {
    return dynamic_cast<wxToggleButton*>(wxWindow::FindWindowByName("check", item));
}

std::vector<std::wstring> RowLabels(const gui::QueueInfoPanel& panel) {
    std::vector<std::wstring> labels;
    for (gui::QueueInfoItem* item : panel.GetItems())
        labels.push_back(RowButton(item)->GetLabel().ToStdWstring());
    return labels;
}

// The row's toggle as a click makes it, through its own event.
void ClickRow(gui::QueueInfoPanel& panel, size_t row) {
    wxToggleButton* button = RowButton(panel.GetItems().at(row));
    button->SetValue(!button->GetValue());
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// A standard view with the queue panel shown, its timers on virtual time.
class QueueViewTest : public testing::Test {
protected:
    ~QueueViewTest() override { CloseView(); }

    void ShowView() {
        mdl::SettingsChangeSet(*services.settings, 0)
            .SetBool(L"/general/show-queue-in-standard", true);
        view = new gui::StandardView();
        services.mainView = view;
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
        panel = view->GetQueuePanel();
    }
    void CloseView() {
        if (view == nullptr) return;
        view->CloseForExit();
        view = nullptr;
        services.mainView = nullptr;
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    std::vector<std::wstring> Labels() const { return RowLabels(*panel); }
    static std::wstring Tooltip(gui::QueueInfoItem* item) {
        return RowButton(item)->GetToolTipText().ToStdWstring();
    }
    void Click(size_t row) { ClickRow(*panel, row); }
    bool LinesShown() const {
        for (wxWindow* child : panel->GetChildren()) {
            if (dynamic_cast<wxStaticLine*>(child) != nullptr && child->IsShown()) return true;
        }
        return false;
    }

    testsupport::VirtualEventLoop loop;
    viewtest::TestViewServices services;
    gui::StandardView* view = nullptr;
    gui::QueueInfoPanel* panel = nullptr;
};

// Over statistics the test publishes.
class QueuePanelTest : public QueueViewTest {
protected:
    QueuePanelTest() { ShowView(); }
};

TEST_F(QueuePanelTest, RowsFollowTheDocumentsByQueueId) {
    EXPECT_TRUE(panel->GetItems().empty());
    EXPECT_FALSE(LinesShown());

    const struct {
        const char* name;
        std::vector<mdl::QueueInfo> queues;
        std::vector<std::wstring> labels;
    } documents[] = {
        {"two queues",
         {Queue(L"q1", L"Sales"), Queue(L"q2", L"Support")},
         {L"Sales [0 2/2]", L"Support [0 2/2]"}},
        {"one added in the middle goes last",
         {Queue(L"q1", L"Sales"), Queue(L"q3", L"Billing", 1, 0, 1), Queue(L"q2", L"Support")},
         {L"Sales [0 2/2]", L"Support [0 2/2]", L"Billing [1 0/1]"}},
        {"one dropped, one renamed in place",
         {Queue(L"q3", L"Billing", 1, 0, 1), Queue(L"q1", L"Sales EU", 4, 1, 3)},
         {L"Sales EU [4 1/3]", L"Billing [1 0/1]"}},
        {"none", {}, {}},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        services.queues.Publish(d.queues);
        EXPECT_EQ(Labels(), d.labels);
        EXPECT_EQ(LinesShown(), !d.labels.empty());
    }
}

TEST_F(QueuePanelTest, LabelAndTooltipShowTheFiguresStateAndWaitInServerTime) {
    // The server's clock runs an hour ahead of ours; its longest waiting call came 65 s ago.
    const wxDateTime serverNow = wxDateTime::UNow() + wxTimeSpan::Hours(1);
    mdl::QueueInfo waiting = Queue(L"q1", L"Sales", 3, 1, 2);
    waiting.active = true;
    waiting.next = IsoText(serverNow - wxTimeSpan::Seconds(65));
    mdl::QueueInfo closed = Queue(L"q2", L"Night", 0, 0, 0);
    closed.nightmode = true;
    mdl::QueueInfo unreadable = Queue(L"q3", L"Odd", 1, 1, 1);
    unreadable.next = L"yesterday";
    services.queues.Publish({waiting, closed, unreadable}, IsoText(serverNow));

    EXPECT_NEAR(static_cast<double>(panel->GetClockOffset()), 3600000.0, 1000.0);
    EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"Sales [3 1/2  00:01:05]", L"Night [0 0/0]",
                                                   L"Odd [1 1/1]"}));
    const std::vector<gui::QueueInfoItem*>& items = panel->GetItems();
    EXPECT_EQ(Tooltip(items[0]),
              L"Sales\nYou are currently logged in\nCalls waiting: 3\nLogged in agents: 2\n"
              L"Free agents: 1\nLongest wait time:  00:01:05\n");
    EXPECT_EQ(Tooltip(items[1]),
              L"Night\nYou are currently logged out\nCurrently closed\nCalls waiting: 0\n"
              L"Logged in agents: 0\nFree agents: 0\n");
    EXPECT_EQ(Tooltip(items[2]).find(L"Longest"), std::wstring::npos);
    EXPECT_TRUE(RowButton(items[0])->GetValue());
    EXPECT_FALSE(RowButton(items[1])->GetValue());
    for (size_t row = 0; row < items.size(); ++row) {
        auto* icon = wxWindow::FindWindowByName("staticBitmap", items[row]);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->IsShown(), row == 1) << row;
    }

    // A document without a time stamp keeps the offset.
    services.queues.Publish({waiting}, L"");
    EXPECT_NEAR(static_cast<double>(panel->GetClockOffset()), 3600000.0, 1000.0);
}

// A queue's name from the server shows in its row and tooltip as it is stored: its direction
// controls turn neither it nor the figures after it round.
TEST_F(QueuePanelTest, AQueuesNameCannotTurnItsRowRound) {
    services.queues.Publish({Queue(L"q1", L"\u202Eselas \u2067Support\u2069", 3, 1, 2)}, L"");
    EXPECT_EQ(Labels(), std::vector<std::wstring>{L"\u200Bselas \u200BSupport\u200B [3 1/2]"});
    EXPECT_EQ(Tooltip(panel->GetItems()[0]).rfind(L"\u200Bselas \u200BSupport\u200B\n", 0), 0u);
    ASSERT_TRUE(guitest::PumpUntil([&] {
        const wxRect row = RowButton(panel->GetItems()[0])->GetScreenRect();
        return row.width > 0 && view->GetScreenRect().Contains(row);
    }));
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "queue-bidi-name.png"));
}

TEST_F(QueuePanelTest, AClickLogsInOrOutByTheRecordAndRestartsTheAccountOnlyWithoutNews) {
    services.Provision(
        viewtest::ConfigurationDocument(0, 0, {{"acd-login-url", "https://lab/acd?x=1"}}, {}));
    mdl::QueueInfo member = Queue(L"sales&eu", L"Sales");
    member.active = true;
    services.queues.Publish({member, Queue(L"q 2", L"Support")});

    // The record says logged in: a logout, whatever the button shows; ids are escaped.
    Click(0);
    Click(1);
    EXPECT_EQ(services.gets, (std::vector<std::wstring>{L"https://lab/acd?x=1&logout=sales%26eu",
                                                        L"https://lab/acd?x=1&login=q%202"}));

    // The first click's answer, then statistics within 6 s: no restart.
    services.getAnswers[0]();
    loop.AdvanceBy(2000ms);
    services.queues.Publish({member, Queue(L"q 2", L"Support")});
    loop.AdvanceBy(10000ms);
    EXPECT_EQ(services.restarts, 0);
    // The second's answer and nothing after it: one restart after 6 s.
    services.getAnswers[1]();
    loop.AdvanceBy(5999ms);
    EXPECT_EQ(services.restarts, 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(services.restarts, 1);
    loop.AdvanceBy(20000ms);
    EXPECT_EQ(services.restarts, 1);

    // Two quick clicks: two requests, the first cancelled.
    services.gets.clear();
    services.getAnswers.clear();
    Click(1);
    Click(1);
    ASSERT_EQ(services.gets.size(), 2u);
    services.getAnswers[0]();
    loop.AdvanceBy(7000ms);
    EXPECT_EQ(services.restarts, 1);

    // Federated queues name the domain too.
    services.Provision(viewtest::ConfigurationDocument(0, 0, {{"acd-login-url", "https://lab/acd"}},
                                                       {"federatedQueues"}));
    services.gets.clear();
    Click(0);
    EXPECT_EQ(services.gets,
              (std::vector<std::wstring>{L"https://lab/acd?logout=sales%26eu&domain=lab.test"}));

    // Without a provisioned address nothing is sent.
    services.Provision(viewtest::ConfigurationDocument(0, 0, {}, {}));
    services.gets.clear();
    Click(0);
    EXPECT_TRUE(services.gets.empty());
}

TEST_F(QueuePanelTest, ABurstOfSizeEventsLeadsToOneUpdateAfterItEnds) {
    loop.AdvanceBy(1000ms);
    const size_t settled = loop.ActiveTimers();
    services.queues.Publish({Queue(L"q1", L"Sales")});
    // A document the panel was not told of: only a size update reads it.
    services.queues.Replace({Queue(L"q1", L"Sales"), Queue(L"q2", L"Support")});
    for (int i = 0; i < 5; ++i) {
        wxSizeEvent event(wxSize(300 + i, 40), panel->GetId());
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
        loop.AdvanceBy(30ms);
    }
    EXPECT_EQ(panel->GetItems().size(), 1u);
    loop.AdvanceBy(19ms);
    EXPECT_EQ(panel->GetItems().size(), 1u);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(panel->GetItems().size(), 2u);
    // Then all is quiet: only the rows' clocks run, no update keeps calling for the next.
    loop.AdvanceBy(1000ms);
    EXPECT_EQ(loop.ActiveTimers(), settled + 2);
}

TEST_F(QueuePanelTest, TheSettingShowsAndHidesThePanelAtOnce) {
    EXPECT_TRUE(panel->IsShown());
    for (const bool show : {false, true, false}) {
        mdl::SettingsChangeSet(*services.settings, 0)
            .SetBool(L"/general/show-queue-in-standard", show);
        EXPECT_EQ(panel->IsShown(), show);
        EXPECT_EQ(view->GetQueuePanel(), panel);
    }
}

// The user agent as the queue service uses it.
class QueueAgent final : public testsupport::PartialUaServices {
public:
    explicit QueueAgent(sip::DialogUsageManager& dum)
        : PartialUaServices(dum, "the queue service"), queues_(dum) {
        dum.addClientSubscriptionHandler("orlisk-queue-statistics", &queues_);
    }
    mdl::IQueueUac& GetQueueUac() override { return queues_; }

private:
    mdl::QueueUac queues_;
};

// The view over the account's real queue service, which subscribes over TCP to SIPp playing the
// call-centre server; the status cards go to a strip of the test's own.
class QueuePanelSippTest : public QueueViewTest {
protected:
    QueuePanelSippTest() {
        sip::DialogUsageManager& dum = stack->GetDum();
        dum.getMasterProfile()->addAllowedMethod(sip::NOTIFY);
        dum.getMasterProfile()->addSupportedMimeType(sip::NOTIFY,
                                                     mdl::QueueContents::GetStaticType());
        agent = std::make_unique<QueueAgent>(dum);
        stack->Run();
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        account.SetUserAgent(agent.get());
        account.SetIdentity(L"queue-panel-test", profile);
        queues = std::make_unique<mdl::QueueManager>(&account);
        services.queueManager = queues.get();
        ShowView();
        cards = std::make_unique<gui::StandardZiruDerHandler>(*view, registry);
    }
    ~QueuePanelSippTest() override {
        cards.reset();
        CloseView();
        services.queueManager = &services.queues;
        queues->ForceStop();
        queues.reset();
        stack.reset();
    }

    std::vector<std::wstring> Cards() const {
        std::vector<std::wstring> texts;
        for (const mdl::IZiruDerItem* card : registry->GetItems()) {
            for (const mdl::IZiruDerItemMember* member : card->GetMembers())
                texts.push_back(member->GetText());
        }
        return texts;
    }

    testsupport::TempDir dir;
    std::uint16_t port = testsupport::FreeLoopbackPort();
    std::unique_ptr<mdl::UserAgentStack> stack = uatest::MakeLoopbackAgent();
    std::unique_ptr<QueueAgent> agent;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    std::unique_ptr<mdl::QueueManager> queues;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    std::unique_ptr<gui::StandardZiruDerHandler> cards;
};

// Each NOTIFY the server sends: rows by queue id (renamed in place, new ones last, gone ones
// dropped), the user's state in each row, and one notice for the logout from a queue for
// inactivity however many statistics repeat it; the end of the subscription keeps the rows.
TEST_F(QueuePanelSippTest, RowsAndTheInactivityNoticeFollowTheServersStatistics) {
    struct Seen {
        std::vector<std::wstring> labels;
        std::vector<bool> loggedIn;
        std::vector<std::wstring> cards;
        std::int64_t clockOffsetMs;
        std::wstring supportTooltip;
    };
    std::vector<Seen> seen;
    // After the panel's and the cards' own slots.
    boost::signals2::scoped_connection watch = queues->ConnectQueuesUpdated([&] {
        Seen now{Labels(), {}, Cards(), panel->GetClockOffset(), L""};
        for (gui::QueueInfoItem* item : panel->GetItems()) {
            now.loggedIn.push_back(RowButton(item)->GetValue());
            if (RowButton(item)->GetLabel().StartsWith("Support"))
                now.supportTooltip = Tooltip(item);
        }
        seen.push_back(now);
    });
    std::vector<long> ended;
    boost::signals2::scoped_connection end =
        queues->ConnectSubscriptionTerminated([&](long code) { ended.push_back(code); });
    auto sipp = testsupport::StartSippServer(SIPP_SCENARIO_DIR
                                             "/subscribe_queue_statistics_inactivity_uas.xml",
                                             dir.Path(), port, testsupport::UntilTheTestEnds());
    queues->Start();
    for (int i = 0; i < 300 && sipp->IsRunning(); ++i) {
        loop.RunUntil([&] { return !sipp->IsRunning(); }, 100ms);
    }
    EXPECT_EQ(sipp->Wait(5s), 0) << sipp->LogTail();
    loop.RunUntil([&] { return !ended.empty(); }, 5000ms);
    ASSERT_EQ(seen.size(), 3u) << sipp->LogTail();

    // The first row waits since 09:29:00 by the server's clock, a minute before its statistics
    // were stamped; the seconds shown grow with the time since they came.
    EXPECT_EQ(seen[0].labels.size(), 2u);
    EXPECT_EQ(seen[0].labels[0].rfind(L"Sales [3 2/5  00:01:0", 0), 0u) << seen[0].labels[0];
    EXPECT_EQ(seen[0].labels[1], L"Support [1 1/4]");
    EXPECT_EQ(seen[0].loggedIn, (std::vector<bool>{true, true}));
    EXPECT_TRUE(seen[0].cards.empty());

    const std::wstring notice = L"You were logged out from queue Support due to inactivity";
    EXPECT_EQ(seen[1].labels, (std::vector<std::wstring>{L"Sales EU [0 5/5]", L"Support [1 0/3]",
                                                         L"Billing [0 0/0]"}));
    EXPECT_EQ(seen[1].loggedIn, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(seen[1].supportTooltip,
              L"Support\nYou are currently logged out\nCalls waiting: 1\nLogged in agents: 3\n"
              L"Free agents: 0\n");
    EXPECT_EQ(seen[1].cards, std::vector<std::wstring>{notice});

    EXPECT_EQ(seen[2].labels, (std::vector<std::wstring>{L"Support [1 0/3]", L"Billing [0 0/0]"}));
    EXPECT_EQ(seen[2].cards, std::vector<std::wstring>{notice}) << "told once per logout";

    // The server's clock, by the last document's stamp.
    wxDateTime stamped;
    ASSERT_TRUE(gui::ParseIsoDateTime(L"2026-12-13T09:32:00Z", stamped));
    const double expected = (stamped - wxDateTime::UNow()).GetMilliseconds().ToDouble();
    EXPECT_NEAR(static_cast<double>(seen[2].clockOffsetMs), expected, 10000.0);

    // The server ended the subscription: the rows stay as they were.
    EXPECT_EQ(ended, std::vector<long>{0});
    EXPECT_EQ(Labels(), seen[2].labels);
    view->Layout();
    guitest::AwaitPainted();
    const auto shot = guitest::ArtefactFolder() / "queue-panel-statistics.png";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
}

// The standard view over alice's account signed in to the lab, served as the program serves its
// views: the account's own queue service subscribes through the registrar to SIPp playing the
// call-centre server, and a row's click goes to the ACD login address the lab provisions.
class QueuePanelLabTest : public signin::SignInTest {
protected:
    QueuePanelLabTest() {
        store.Load();
        mdl::SettingsChangeSet(store, 0).SetBool(L"/general/show-queue-in-standard", true);
        view = new gui::StandardView();
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
        panel = view->GetQueuePanel();
    }
    ~QueuePanelLabTest() override {
        view->CloseForExit();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // The queries of the ACD login requests the lab journalled with alice's own credentials.
    std::set<std::string> AuthorisedAcdQueries() const {
        const std::string credentials =
            "Basic " + orlisk::Base64Encode("alice@" + registrar.Domain() + ":alice-secret");
        std::set<std::string> queries;
        for (const auto& entry : lab.JournalEntriesUnder("/api/acd/login")) {
            const auto authorization = entry.headers.find("authorization");
            if (authorization != entry.headers.end() && authorization->second == credentials)
                queries.insert(entry.query);
        }
        return queries;
    }

    AppSettings appSettings{{.installationFile = dir.Path() / "missing.dat",
                             .userFile = dir.Path() / "appsettings.dat"}};
    mdl::SettingsManager store{testsupport::SettingsStoreOptions(dir.Path() / "store")};
    mdl::FeatureManager features{account->GetRemoteSettingsManager(), store,
                                 [](const std::wstring&) -> gui::AbstractView* { return nullptr; }};
    mdl::CallManager calls{
        {.settings = &store,
         .localCalls = [this] { return account->GetLocalCallManager(); },
         .myCalls = [] { return nullptr; },
         .callControl = [] { return nullptr; },
         .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
             return account->GetRemoteSettingsManager()->GetRemoteSettings();
         },
         .cards = {},
         .notices = nullptr}};
    AppViewServices services{{appSettings, store, *account, features, calls}};
    gui::StandardView* view = nullptr;
    gui::QueueInfoPanel* panel = nullptr;
};

// The rows come from the server's statistics; a row's click logs in or out by the server's record
// (the id escaped as a query value), answered by the lab to the account's credentials.
TEST_F(QueuePanelLabTest, ARowsClickReachesTheAcdLoginAddressWithTheAccountsCredentials) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto server = testsupport::StartSippServer(SIPP_SCENARIO_DIR
                                               "/subscribe_queue_statistics_relayed_uas.xml",
                                               dir.Path(), port, testsupport::UntilTheTestEnds());
    registrar.SetQueueStatisticsServer(port);
    mdl::IContactListManager* contacts = account->GetContactListManager();
    ASSERT_NE(contacts, nullptr);
    EXPECT_FALSE(services.IsInAttendantQueue());
    EXPECT_FALSE(contacts->IsHighlighted());
    ASSERT_TRUE(SignInAndAwait()) << Log();
    ASSERT_TRUE(Await([&] { return panel->GetItems().size() == 2; })) << server->LogTail() << Log();
    EXPECT_EQ(RowLabels(*panel), (std::vector<std::wstring>{L"Sales [2 1/4]", L"Support [0 3/3]"}));
    // The support queue names the user its attendant, logged in or not: the view highlights the
    // contact list.
    EXPECT_TRUE(services.IsInAttendantQueue());
    EXPECT_TRUE(contacts->IsHighlighted());
    EXPECT_EQ(server->Wait(10s), 0) << server->LogTail();

    lab.ClearJournal();
    ClickRow(*panel, 0);
    ClickRow(*panel, 1);
    const std::set<std::string> expected = {"logout=sales%26eu", "login=support"};
    // The journal is read through the lab's admin API: a few times a second, not at every event.
    std::set<std::string> answered;
    for (int i = 0; i < 80 && answered != expected; ++i) {
        loop.RunUntil([] { return false; }, 250ms);
        answered = AuthorisedAcdQueries();
    }
    EXPECT_EQ(answered, expected) << lab.Journal();

    view->Layout();
    guitest::AwaitPainted();
    const auto shot = guitest::ArtefactFolder() / "queue-panel-signed-in.png";
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
}

}  // namespace
