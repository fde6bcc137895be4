#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/core/iremotesettings.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/remotesettings/remotesettingsmanager.h"
#include "engine/rest/userticketmanager.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/linuxsecurity.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

// The whole road of a sign-in's configuration against the lab: download, the lab's ticket API
// with the real ticket manager, the protected cache, and a restart that starts from the cache.
struct RemoteSettingsEndToEndTest : ::testing::Test, testsupport::LabHttps {
    testsupport::TempDir dir;
    testsupport::MemorySettingsManager settings;
    std::unique_ptr<testsupport::FakeUserAccount> account =
        std::make_unique<testsupport::FakeUserAccount>(http, settings);
    testsupport::NoPhoneLabels labels;
    std::shared_ptr<mdl::ISecurity> security;

    RemoteSettingsEndToEndTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-name", L"alice");
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        settings.Seed(L"/server/instance", L"<install-1>");
        mdl::LinuxSecurity::Options options;
        options.keyFile = dir.Path() / "data-protection.key";
        options.useSecretService = false;
        security = std::make_shared<mdl::LinuxSecurity>(options);
    }

    // One program run: a ticket manager and a remote settings manager, until `done` holds.
    void Run(bool fromCache, int& updates, int& failures) {
        mdl::UserTicketManager tickets(http, settings, account->GetServerOrigins());
        auto manager = mdl::RemoteSettingsManager::Create(
            *account, tickets, labels, account->GetServerOrigins(), {security, {}});
        account->SetRemoteSettingsManager(manager.get());
        auto updated = manager->ConnectUpdated([&](auto&, auto&, auto*) { ++updates; });
        auto failed = manager->ConnectUpdateFailed([&] { ++failures; });
        const std::wstring url =
            settings.GetString(L"/server/address") + L"/dialcraft/userinfo.xml";
        if (fromCache) {
            manager->RequestCachedConfiguration(url, L"alice", L"alice-secret");
        } else {
            manager->RequestConfiguration(url, L"alice", L"alice-secret");
        }
        const int before = updates + failures;
        loop.AdvanceBy(10ms);  // a cached start goes on from a timer
        ASSERT_TRUE(loop.RunUntil([&] { return updates + failures > before; }, 30s));
        EXPECT_EQ(manager->GetRemoteSettings()->GetUserAddress(),
                  L"alice@" + orlisk::Utf8ToWideString(lab.Domain()));
        account->SetRemoteSettingsManager(nullptr);
    }

    // Requests with credentials to paths beginning with `path`.
    static int Count(const testsupport::LabServerProcess& server, const std::string& path) {
        int count = 0;
        for (const auto& entry : server.JournalEntries()) {
            count += entry.path.starts_with(path) && entry.headers.count("authorization") > 0;
        }
        return count;
    }
    int Count(const std::string& path) const { return Count(lab, path); }
};

TEST_F(RemoteSettingsEndToEndTest, DownloadTicketsCacheAndRestart) {
    int updates = 0, failures = 0;
    Run(false, updates, failures);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Count("/dialcraft/userinfo.xml"), 1);
    EXPECT_EQ(Count("/tickets/"), 1);
    EXPECT_FALSE(settings.GetString(L"/configuration/tickets/CONTACT", L"").empty());
    EXPECT_TRUE(settings.Has(L"/engine/confData"));

    lab.ClearJournal();
    Run(true, updates, failures);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Count("/dialcraft/userinfo.xml"), 0) << "the restart started from the cache";

    // The server's address changes: the cache is not for it.
    testsupport::LabServerProcess other;
    settings.Seed(L"/server/address", other.BaseUrlW());
    // The new server's certificate must be trusted too: a store for it.
    mdl::CertStore otherCerts{(dir.Path() / "certs2").wstring(), true, other.CaFile().wstring()};
    http = std::make_shared<mdl::HttpManager>(&otherCerts, "dialcraft-test/1.0");
    account = std::make_unique<testsupport::FakeUserAccount>(http, settings);
    Run(true, updates, failures);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(Count(other, "/dialcraft/userinfo.xml"), 1);
}

}  // namespace
