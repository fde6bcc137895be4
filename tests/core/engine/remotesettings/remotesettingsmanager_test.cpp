#include "engine/remotesettings/remotesettingsmanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/iphonelabelmanager.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/remotesettings/configrequest.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/remotesettings/rsmdata.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/linuxsecurity.h"
#include "support/dbussession.h"
#include "support/fakeuseraccount.h"
#include "support/keyringsession.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedticketmanager.h"
#include "support/stoppedprocess.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;
using mdl::RemoteSettingsManager;

namespace {

constexpr std::int64_t kEpoch = 1'800'000'000;
constexpr int kContact = 3;
const std::string kConfigPath = "/dialcraft/userinfo.xml";

// Records the phone-label fetches, and the connections that their requesters hold; they never
// complete.
class RecordingPhoneLabels final : public mdl::labels::IPhoneLabelManager {
public:
    std::vector<std::wstring> languages;
    std::vector<std::weak_ptr<boost::signals2::scoped_connection>> tokens;
    Connection FetchLabels(const std::wstring& language, FetchSlot) override {
        languages.push_back(language);
        auto token = std::make_shared<boost::signals2::scoped_connection>();
        tokens.push_back(token);
        return token;
    }
    const Labels& GetLabels() override { return none; }
    std::shared_ptr<mdl::labels::IPhoneLabel> FindLabel(const std::wstring&) override {
        return nullptr;
    }
    const Labels none;
};

// The manager of one account against the lab, on a virtual-time loop whose clock is also the
// manager's wall clock. Tickets are scripted: a fetch starts and waits for the test.
struct RemoteSettingsManagerTest : ::testing::Test, testsupport::LabHttps {
    testsupport::TempDir dir;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    testsupport::ScriptedTicketManager tickets;
    RecordingPhoneLabels labels;
    std::shared_ptr<mdl::ISecurity> security = MakeSecurity();
    std::shared_ptr<RemoteSettingsManager> manager;
    int updates = 0;
    int failures = 0;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> connections;

    RemoteSettingsManagerTest() {
        tickets.onFetch = [] {};
        manager = MakeManager();
    }

    std::shared_ptr<mdl::ISecurity> MakeSecurity() {
        mdl::LinuxSecurity::Options options;
        options.keyFile = dir.Path() / "data-protection.key";
        options.useSecretService = false;
        return std::make_shared<mdl::LinuxSecurity>(options);
    }

    // A new manager, as after a restart of the program.
    std::shared_ptr<RemoteSettingsManager> MakeManager() {
        RemoteSettingsManager::Options options{
            security, [this] { return kEpoch + loop.Now().count() / 1000; }};
        auto made = RemoteSettingsManager::Create(account, tickets, labels,
                                                  account.GetServerOrigins(), options);
        connections = {made->ConnectUpdated([this](auto&, auto&, auto*) { ++updates; }),
                       made->ConnectUpdateFailed([this] { ++failures; })};
        account.SetRemoteSettingsManager(made.get());
        return made;
    }

    std::wstring ConfigUrl() const {
        return lab.BaseUrlW() + orlisk::Utf8ToWideString(kConfigPath);
    }
    void Request(const std::wstring& password = L"alice-secret") {
        manager->RequestConfiguration(ConfigUrl(), L"alice", password);
    }
    // Configuration requests that carried credentials (the HTTP client first asks without, to
    // learn the server's authentication scheme).
    static std::vector<testsupport::LabServerProcess::JournalEntry> DownloadsFrom(
        const testsupport::LabServerProcess& server) {
        std::vector<testsupport::LabServerProcess::JournalEntry> downloads;
        for (const auto& entry : server.JournalEntries()) {
            if (entry.path == kConfigPath && (entry.headers.count("authorization") ||
                                              entry.query.find("t=") != std::string::npos)) {
                downloads.push_back(entry);
            }
        }
        return downloads;
    }
    std::vector<testsupport::LabServerProcess::JournalEntry> Downloads() const {
        return DownloadsFrom(lab);
    }
    int DownloadCount() const { return static_cast<int>(Downloads().size()); }
    // The cache is written beside the sign-in, once the key is there.
    bool RunUntilCached() {
        return loop.RunUntil([&] { return settings.Has(L"/engine/confData"); }, 30s);
    }
    bool RunUntilUpdatesOrFailures(int wantedUpdates, int wantedFailures = 0) {
        return loop.RunUntil([&] { return updates >= wantedUpdates && failures >= wantedFailures; },
                             30s);
    }
    // Lets the download reach the ticket state and answers the fetch.
    void CompleteWithTickets(int wantedUpdates) {
        ASSERT_TRUE(loop.RunUntil([&] { return tickets.fetching; }, 30s));
        tickets.tickets[kContact] = L"contact-ticket";
        tickets.Finish(200, 0);
        ASSERT_EQ(updates, wantedUpdates);
    }
    void SetExpiry(int seconds) {
        lab.Admin("POST", "/_admin/configuration",
                  "{\"userId\": \"alice\", \"expires\": " + std::to_string(seconds) + "}");
    }
    std::wstring UserId() const { return manager->GetRemoteSettings()->GetUserId(L"none"); }
};

TEST_F(RemoteSettingsManagerTest, FirstDownloadFetchesTicketsThenMakesTheConfigurationCurrent) {
    Request();
    CompleteWithTickets(1);
    EXPECT_EQ(UserId(), L"alice");
    EXPECT_EQ(tickets.userId, L"alice");
    EXPECT_EQ(tickets.domain, orlisk::Utf8ToWideString(lab.Domain()));
    EXPECT_EQ(tickets.ticketApiUrl, lab.BaseUrlW() + L"/tickets");
    EXPECT_EQ(labels.languages, std::vector<std::wstring>{L"en"});
    EXPECT_FALSE(manager->HasFailure());
    std::string text;
    manager->GetConfigurationText(text);
    EXPECT_NE(text.find("<user-id>alice</user-id>"), std::string::npos);
    EXPECT_TRUE(RunUntilCached());

    const auto journal = Downloads();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].query, "version=1.2.3.4");
    EXPECT_EQ(journal[0].headers.at("x-orlisk-supported"),
              "scheduledPresence, presenceUntilNextWorkingDay, calendarIntegration, "
              "availabilityOverride, diversion, "
              "activityDiversion, contactStatus, federatedQueues, directoryFields, "
              "transferDiversionBypass, "
              "transferToVoicemail, cti, outboundCallerId, groupsCallLog, collaboration, "
              "kolvexCollaboration, "
              "groupsCallLog");
}

TEST_F(RemoteSettingsManagerTest, RefreshComesBeforeExpiryAndSkipsTicketsWhenNothingChanged) {
    struct Case {
        int expires;
        std::chrono::seconds earliest, latest;  // when the next download may start
    };
    const Case cases[] = {
        {86400, 86400s, 86429s},  // a long life: at expiry, spread over 30 s
        {1800, 900s, 900s},       // under an hour: at half the life
        {400, 300s, 300s},        // but never sooner than 5 minutes
        {0, 300s, 300s},          // already expired: raised to a minute, then the same floor
    };
    Request();
    CompleteWithTickets(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires);
        SetExpiry(c.expires);
        const int before = DownloadCount();
        const int updatesBefore = updates;
        Request();  // brings the new expiry
        ASSERT_TRUE(RunUntilUpdatesOrFailures(updatesBefore + 1));
        EXPECT_EQ(manager->GetRefreshSeconds(), std::max(c.expires, 60));
        loop.AdvanceBy(c.earliest - 1s);
        EXPECT_EQ(DownloadCount(), before + 1) << "too early";
        loop.AdvanceBy(c.latest - c.earliest + 2s);
        ASSERT_TRUE(RunUntilUpdatesOrFailures(updatesBefore + 2)) << "no refresh";
        EXPECT_EQ(DownloadCount(), before + 2);
    }
    EXPECT_EQ(tickets.fetches, 1) << "same user, domain and ticket address, CONTACT ticket stored";
}

TEST_F(RemoteSettingsManagerTest, FailedDownloadsKeepTheOldConfigurationAndScheduleNothing) {
    struct Case {
        const char* what;
        std::string fault;
        int hasStatus, status, hasCode;
        bool unreadable;
        const char* header;  // expected among the failure's header lines
    };
    const Case cases[] = {
        {"401 with reason", R"("status": 401, "headers": {"Warning": "701 lab disabled"})", 1, 401,
         0, false, "Warning: 701 lab disabled"},
        {"403 with reason", R"("status": 403, "headers": {"Warning": "702 lab expired"})", 1, 403,
         0, false, "Warning: 702 lab expired"},
        {"server error", R"("status": 500)", 1, 500, 0, false, nullptr},
        {"malformed document",
         R"("status": 200, "body": "<user-info><oops", "contentType": "application/xml")", 1, 200,
         0, true, nullptr},
        // Every attempt dropped: the HTTP client retries a dead reused connection once by itself.
        {"dropped connection", R"("drop": true)", 0, 0, 1, false, nullptr},
    };
    Request();
    CompleteWithTickets(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lab.ArmFault("{\"path\": \"" + kConfigPath + "\", " + c.fault + "}");
        const int before = failures;
        Request(L"alice-secret");
        ASSERT_TRUE(RunUntilUpdatesOrFailures(1, before + 1));
        const auto* failure = manager->GetFailure();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->hasHttpStatus, c.hasStatus);
        EXPECT_EQ(failure->httpStatus, c.status);
        EXPECT_EQ(failure->hasTransferCode, c.hasCode);
        EXPECT_EQ(failure->error.has_value(), c.unreadable);
        if (c.header) {
            bool found = false;
            for (const auto& line : failure->headerLines)
                found |= line.find(orlisk::Utf8ToWideString(c.header)) == 0;
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(UserId(), L"alice") << "the old configuration stays";
        lab.Admin("DELETE", "/_admin/faults");
    }
    // Only a completed download schedules a refresh: the first download's is still due.
    const int before = DownloadCount();
    loop.AdvanceBy(86430s);
    ASSERT_TRUE(RunUntilUpdatesOrFailures(2));
    EXPECT_EQ(DownloadCount(), before + 1);
}

TEST_F(RemoteSettingsManagerTest, WrongPasswordFailsWithTheServersStatus) {
    Request(L"wrong");
    ASSERT_TRUE(RunUntilUpdatesOrFailures(0, 1));
    EXPECT_EQ(manager->GetFailure()->httpStatus, 401);
    EXPECT_EQ(UserId(), L"none");
    EXPECT_EQ(tickets.fetches, 0);
}

TEST_F(RemoteSettingsManagerTest, FailedTicketFetchLeavesTheConfigurationUnused) {
    Request();
    ASSERT_TRUE(loop.RunUntil([&] { return tickets.fetching; }, 30s));
    tickets.Finish(500, 0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(manager->GetFailure()->httpStatus, 500);
    EXPECT_EQ(UserId(), L"none");
}

// Credentials that could only go in the clear end the request at once, naming where they
// would have gone; nothing reaches the server.
TEST_F(RemoteSettingsManagerTest, CredentialsThatWouldGoInTheClearFailTheRequestAtOnce) {
    const std::wstring plainConfig = orlisk::Utf8ToWideString(lab.PlainBaseUrl() + kConfigPath);
    const std::wstring plainTickets = orlisk::Utf8ToWideString(lab.PlainBaseUrl() + "/tickets");
    manager->RequestConfiguration(plainConfig, L"alice", L"alice-secret");
    ASSERT_TRUE(RunUntilUpdatesOrFailures(0, 1));
    EXPECT_EQ(manager->GetFailure()->credentialsWithheldFrom, plainConfig + L"?version=1.2.3.4");
    EXPECT_TRUE(lab.JournalEntriesUnder(kConfigPath).empty());

    // A ticket fetch refused for its address.
    tickets.onFetch = nullptr;
    tickets.refusedAddress = plainTickets;
    Request();
    ASSERT_TRUE(RunUntilUpdatesOrFailures(0, 2));
    EXPECT_EQ(manager->GetFailure()->credentialsWithheldFrom, plainTickets);
    EXPECT_EQ(updates, 0);
}

// A server address without a scheme is the server's https origin, for the download too.
TEST_F(RemoteSettingsManagerTest, AnAddressWithoutASchemeIsFetchedOverTls) {
    const std::string base = lab.BaseUrl();
    manager->RequestConfiguration(
        orlisk::Utf8ToWideString(base.substr(base.find("://") + 3) + kConfigPath), L"alice",
        L"alice-secret");
    CompleteWithTickets(1);
    EXPECT_EQ(DownloadCount(), 1);
}

TEST_F(RemoteSettingsManagerTest, DeviceActivationTicketReplacesCredentialsAndTicketFetch) {
    lab.Admin("POST", "/_admin/tickets", R"({"token": "device-ticket-1", "userId": "alice"})");
    settings.Seed(L"/server/device-activation-info",
                  L"{\"userId\": \"alice\", \"ticket\": \"device-ticket-1\", \"baseUrl\": \"" +
                      lab.BaseUrlW() + L"\", \"domain\": \"lab.dialcraft.test\"}");
    manager->RequestConfiguration(ConfigUrl(), L"", L"");
    ASSERT_TRUE(RunUntilUpdatesOrFailures(1));
    EXPECT_EQ(UserId(), L"alice");
    EXPECT_EQ(tickets.fetches, 0);
    ASSERT_EQ(DownloadCount(), 1);
    EXPECT_EQ(Downloads().at(0).query, "version=1.2.3.4&t=device-ticket-1");
    EXPECT_EQ(Downloads().at(0).headers.count("authorization"), 0u);

    // An address that carries its own ticket keeps it, and no second one is added.
    manager->RequestConfiguration(ConfigUrl() + L"?t=device-ticket-1", L"", L"");
    ASSERT_TRUE(RunUntilUpdatesOrFailures(2));
    EXPECT_EQ(Downloads().at(1).query, "t=device-ticket-1&version=1.2.3.4");
}

TEST_F(RemoteSettingsManagerTest, MissedLookupsFetchAgainFiveSecondsAfterTheLast) {
    Request();
    CompleteWithTickets(1);
    auto current = manager->GetRemoteSettings();
    std::wstring name;
    current->GetRoleName(L"ghost", name);
    loop.AdvanceBy(3s);
    current->GetRoleName(L"ghost", name);
    loop.AdvanceBy(4900ms);
    EXPECT_EQ(DownloadCount(), 1);
    loop.AdvanceBy(200ms);
    ASSERT_TRUE(RunUntilUpdatesOrFailures(2));
    EXPECT_EQ(DownloadCount(), 2);
}

TEST_F(RemoteSettingsManagerTest, SettingsKeptAfterTheManagerIsGoneStillAnswer) {
    Request();
    CompleteWithTickets(1);
    const auto kept = manager->GetRemoteSettings();
    manager.reset();
    std::wstring name;
    EXPECT_FALSE(kept->GetRoleName(L"ghost", name));
    loop.AdvanceBy(10s);
    EXPECT_EQ(DownloadCount(), 1);
}

TEST_F(RemoteSettingsManagerTest, ListenerSignOutRunsFromATimerWithTheDefaultReason) {
    auto connection =
        manager->ConnectUpdated([this](auto&, auto&, mdl::RemoteSettingsAction* action) {
            action->signOut = true;
            EXPECT_TRUE(account.SignOuts().empty());
        });
    Request();
    CompleteWithTickets(1);
    EXPECT_TRUE(account.SignOuts().empty()) << "never inside the signal";
    loop.AdvanceBy(10ms);
    ASSERT_EQ(account.SignOuts().size(), 1u);
    EXPECT_EQ(account.SignOuts()[0], mdl::SignOutReason::kConfigurationChange);
}

TEST_F(RemoteSettingsManagerTest, ASecondRequestAbandonsTheFirst) {
    Request(L"wrong");  // would fail with 401
    Request();
    CompleteWithTickets(1);
    loop.RunUntil([] { return false; }, 1s);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(failures, 0) << "the abandoned download reports nothing";
    EXPECT_EQ(tickets.fetches, 1);
}

TEST_F(RemoteSettingsManagerTest, RequestInsideTheUpdatedSignalIsSafe) {
    bool again = true;
    auto connection = manager->ConnectUpdated([&](auto&, auto&, auto*) {
        if (std::exchange(again, false)) Request();
    });
    Request();
    CompleteWithTickets(1);
    ASSERT_TRUE(RunUntilUpdatesOrFailures(2));
    EXPECT_EQ(DownloadCount(), 2);
}

TEST_F(RemoteSettingsManagerTest, CacheIsUsedOnlyByACachedRequestForTheSameUserAndServer) {
    Request();
    CompleteWithTickets(1);
    lab.ClearJournal();

    // A forced request always downloads, cache or not.
    Request();
    ASSERT_TRUE(RunUntilUpdatesOrFailures(2));
    EXPECT_EQ(DownloadCount(), 1);
    lab.ClearJournal();

    // Restart: the first sign-in starts from the cache, without a download.
    manager = MakeManager();
    manager->RequestCachedConfiguration(ConfigUrl(), L"alice", L"alice-secret");
    tickets.tickets.clear();
    loop.AdvanceBy(10ms);
    CompleteWithTickets(3);  // a fresh manager holds no configuration: another user's tickets
    EXPECT_EQ(UserId(), L"alice");
    EXPECT_EQ(DownloadCount(), 0);

    // Another password or another server: the cache is not theirs.
    manager = MakeManager();
    manager->RequestCachedConfiguration(ConfigUrl(), L"alice", L"other-password");
    ASSERT_TRUE(RunUntilUpdatesOrFailures(3, 1));
    EXPECT_EQ(DownloadCount(), 1);
    manager = MakeManager();
    manager->RequestCachedConfiguration(
        lab.BaseUrlW() + L"/other" + orlisk::Utf8ToWideString(kConfigPath), L"alice",
        L"alice-secret");
    ASSERT_TRUE(RunUntilUpdatesOrFailures(3, 2));  // the lab has no such path: 404
    EXPECT_EQ(manager->GetFailure()->httpStatus, 404);
}

// The key comes from a keyring that does not answer for now: the configuration is delivered
// without it, and cached once the keyring answers; a restart starts from that cache.
TEST_F(RemoteSettingsManagerTest, AConfigurationIsDeliveredWithoutWaitingForTheKeyToCacheIt) {
    testsupport::DbusSession bus;
    testsupport::KeyringSession keyring(bus);
    mdl::LinuxSecurity::Options options;
    options.keyFile = dir.Path() / "data-protection.key";
    options.fetchTimeout = 30s;  // the stalled keyring is waited for, not given up on
    security = std::make_shared<mdl::LinuxSecurity>(options);
    manager = MakeManager();
    testsupport::StoppedProcess stalled(keyring.Process().Pid());
    ASSERT_TRUE(stalled.Stopped());

    Request();
    CompleteWithTickets(1);
    EXPECT_EQ(UserId(), L"alice");
    EXPECT_FALSE(settings.Has(L"/engine/confData"));

    stalled.Resume();
    ASSERT_TRUE(RunUntilCached());
    lab.ClearJournal();
    manager = MakeManager();
    manager->RequestCachedConfiguration(ConfigUrl(), L"alice", L"alice-secret");
    loop.AdvanceBy(10ms);
    CompleteWithTickets(2);
    EXPECT_EQ(UserId(), L"alice");
    EXPECT_EQ(DownloadCount(), 0);
}

TEST_F(RemoteSettingsManagerTest, ServerChangeDownloadsFromTheNewServer) {
    Request();
    CompleteWithTickets(1);
    testsupport::LabServerProcess other;
    // The second lab's CA joins the trusted ones.
    mdl::CertStore otherCerts{(dir.Path() / "certs2").wstring(), true, other.CaFile().wstring()};
    auto otherHttp = std::make_shared<mdl::HttpManager>(&otherCerts, "dialcraft-test/1.0");
    testsupport::FakeUserAccount otherAccount{otherHttp, settings};
    RemoteSettingsManager::Options options{security,
                                           [this] { return kEpoch + loop.Now().count() / 1000; }};
    auto restarted = RemoteSettingsManager::Create(otherAccount, tickets, labels,
                                                   otherAccount.GetServerOrigins(), options);
    int otherUpdates = 0;
    auto connection = restarted->ConnectUpdated([&](auto&, auto&, auto*) { ++otherUpdates; });
    restarted->RequestCachedConfiguration(other.BaseUrlW() + orlisk::Utf8ToWideString(kConfigPath),
                                          L"alice", L"alice-secret");
    ASSERT_TRUE(loop.RunUntil([&] { return tickets.fetching; }, 30s));
    tickets.Finish(200, 0);
    EXPECT_EQ(otherUpdates, 1);
    EXPECT_EQ(DownloadsFrom(other).size(), 1u)
        << "downloaded, not read from the first server's cache";
    EXPECT_EQ(restarted->GetRemoteSettings()->GetTicketApiUrl(), other.BaseUrlW() + L"/tickets");
    EXPECT_EQ(DownloadCount(), 1) << "nothing more from the first server";
}

TEST_F(RemoteSettingsManagerTest, CorruptCachedDocumentIsDownloadedAgain) {
    mdl::rsmfsm::ConfigRequest request{
        L"alice", L"alice-secret", ConfigUrl() + L"?version=1.2.3.4", {}};
    mdl::RSMData::Create(*security, request, "<user-info><oops", 86400, kEpoch)->Store(settings);
    manager->RequestCachedConfiguration(ConfigUrl(), L"alice", L"alice-secret");
    CompleteWithTickets(1);
    EXPECT_EQ(DownloadCount(), 1);
    EXPECT_EQ(UserId(), L"alice");
}

TEST_F(RemoteSettingsManagerTest, StopOnlyWhenStartedForceStopAlways) {
    int stopped = 0;
    auto connection = manager->ConnectOnStopped([&] { ++stopped; });
    manager->Stop();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(tickets.forceStops, 0);
    manager->Start();
    Request();
    manager->Stop();
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(manager->IsStarted());
    manager->ForceStop();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(tickets.forceStops, 2);
    loop.RunUntil([] { return false; }, 500ms);
    EXPECT_EQ(updates + failures, 0) << "the stopped download reports nothing";
}

// Each signal's listener lets the manager go, as an account that drops it would: the reaction
// under way finishes safely (the phone labels are still asked for after an update), and nothing
// of the manager runs afterwards.
TEST_F(RemoteSettingsManagerTest, AListenerMayLetTheManagerGo) {
    struct Case {
        const char* what;
        std::function<void(std::function<void()>)> connect;
        std::function<void()> trigger;
        std::size_t labelFetches;
    };
    const Case cases[] = {
        {"updated",
         [&](auto drop) {
             connections.push_back(
                 manager->ConnectUpdated([drop](auto&, auto&, auto*) { drop(); }));
         },
         [&] {
             Request();
             CompleteWithTickets(1);
         },
         1},
        {"update failed",
         [&](auto drop) { connections.push_back(manager->ConnectUpdateFailed(drop)); },
         [&] {
             Request(L"wrong");
             ASSERT_TRUE(RunUntilUpdatesOrFailures(0, 1));
         },
         0},
        {"stopped", [&](auto drop) { connections.push_back(manager->ConnectOnStopped(drop)); },
         [&] {
             manager->Start();
             manager->Stop();
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager = MakeManager();
        labels.languages.clear();
        updates = failures = 0;
        std::weak_ptr<RemoteSettingsManager> watched = manager;
        c.connect([&] {
            account.SetRemoteSettingsManager(nullptr);
            manager.reset();
        });
        c.trigger();
        EXPECT_TRUE(watched.expired()) << "gone once the signal is over";
        EXPECT_EQ(labels.languages.size(), c.labelFetches);
        loop.AdvanceBy(2h);
        EXPECT_EQ(updates + failures, c.what == std::string("stopped") ? 0 : 1);
    }
}

// A listener that throws leaves no reaction counted: a machine replaced later, outside any
// signal, is destroyed at once (its phone-label fetch released), not kept for the loop.
TEST_F(RemoteSettingsManagerTest, AThrowingListenerLeavesTheManagerAsBefore) {
    bool thrown = false;
    auto throwing = manager->ConnectUpdated([&](auto&, auto&, auto*) {
        if (!std::exchange(thrown, true)) throw std::runtime_error("listener failed");
    });
    Request();
    ASSERT_TRUE(loop.RunUntil([&] { return tickets.fetching; }, 30s));
    tickets.tickets[kContact] = L"contact-ticket";
    EXPECT_THROW(tickets.Finish(200, 0), std::runtime_error) << "reaches the fetch's reporter";
    ASSERT_TRUE(thrown);
    Request();
    ASSERT_TRUE(RunUntilUpdatesOrFailures(2));
    ASSERT_FALSE(labels.tokens.empty());
    ASSERT_FALSE(labels.tokens.back().expired()) << "the finished machine holds its fetch";
    Request();
    EXPECT_TRUE(labels.tokens.back().expired()) << "the replaced machine is gone at once";
}

}  // namespace
