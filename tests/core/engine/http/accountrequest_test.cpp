#include <fstream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "engine/core/settingnotfound.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/http/httprequest.h"
#include "orliskutils/textconversion.h"
#include "support/fakeuseraccount.h"
#include "support/fixedremotesettings.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

using AccountRequest = mdl::HttpRequest<mdl::StoreMemPolicy>;

// Requests made in an account's name against the lab. The lab answers on 127.0.0.1 and on
// localhost: the same server, but for the account's secrets "localhost" is a foreign origin.
struct AccountRequestTest : ::testing::Test, testsupport::LabHttps {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};

    std::wstring Server() const { return lab.BaseUrlW(); }
    std::wstring Foreign() const {
        return L"https://localhost:" + std::to_wstring(lab.HttpsPort());
    }
    std::wstring Domain() const { return orlisk::Utf8ToWideString(lab.Domain()); }

    void Activate(const std::wstring& ticket, const std::wstring& baseUrl) {
        settings.Seed(L"/server/device-activation-info",
                      L"{\"userId\":\"alice\",\"ticket\":\"" + ticket + L"\",\"baseUrl\":\"" +
                          baseUrl + L"\",\"domain\":\"" + Domain() + L"\"}");
    }

    // Sends a GET (or a POST) in the account's name; the final status (success or failure) and
    // the lab's record of the last request it received.
    std::pair<long, testsupport::LabServerProcess::JournalEntry> Send(const std::wstring& url,
                                                                      bool post = false) {
        lab.ClearJournal();
        std::optional<long> status;
        auto request = std::make_shared<AccountRequest>(
            account, url, [&](long s) { status = s; }, [&](int, long s) { status = s; });
        post ? request->Post() : request->Get();
        EXPECT_TRUE(loop.RunUntil([&] { return status.has_value(); }, 30s));
        const auto journal = lab.JournalEntries();
        EXPECT_FALSE(journal.empty());
        return {status.value_or(-1),
                journal.empty() ? testsupport::LabServerProcess::JournalEntry{} : journal.back()};
    }
};

TEST_F(AccountRequestTest, TheActivationTicketGoesOnlyToTheServersOwnOrigin) {
    // The configured address differs: the record's base address is the server now.
    settings.Seed(L"/server/address", L"https://elsewhere.invalid");
    Activate(L"ACT+1/=", Server());
    struct Case {
        std::wstring url;
        std::string query;  // as the lab received it
    };
    const Case cases[] = {
        {Server() + L"/test/echo", "t=ACT%2B1%2F%3D"},
        {Server() + L"/test/echo?x=1", "x=1&t=ACT%2B1%2F%3D"},
        {Server() + L"/test/echo?x=1&t=own", "x=1&t=own"},
        {Foreign() + L"/test/echo?x=1", "x=1"},
    };
    for (const auto& c : cases) {
        const auto [status, received] = Send(c.url);
        EXPECT_EQ(status, 200) << orlisk::ToNarrowString(c.url);
        EXPECT_EQ(received.query, c.query) << orlisk::ToNarrowString(c.url);
        EXPECT_EQ(received.headers.count("authorization"), 0u) << "no credentials beside a ticket";
    }
}

TEST_F(AccountRequestTest, TheActivationTicketOpensEveryApiArea) {
    settings.Seed(L"/server/address", Server());
    Activate(L"ACTIVATION-TICKET", Server());
    lab.Admin("POST", "/_admin/tickets", R"({"token": "ACTIVATION-TICKET"})");
    for (const wchar_t* area : {L"CALLS", L"CONTACT", L"INTERNAL_CALL_CONTROL"}) {
        EXPECT_EQ(Send(Server() + L"/test/area/" + area).first, 200)
            << orlisk::ToNarrowString(area);
    }
    EXPECT_EQ(Send(Foreign() + L"/test/area/CONTACT").first, 403)
        << "no ticket for a foreign origin";
}

TEST_F(AccountRequestTest, CredentialsGoOnlyToTheServersOwnOrigin) {
    // The ticket API challenges with 401 for Basic credentials; a request whose credentials it
    // accepts gets past that to the check of its (here missing) ticket credential, 403.
    const std::wstring alice = L"alice@" + Domain();
    const std::wstring ticketApi = L"/tickets/" + Domain() + L"/alice?api=CONTACT";
    struct Case {
        const char* what;
        std::wstring remoteUser, configuredUser, password, origin;
        long status;
        bool sentCredentials;
    };
    const Case cases[] = {
        {"provisioned user address", alice, L"bob@" + Domain(), L"alice-secret", Server(), 403,
         true},
        {"configured user name", L"", alice, L"alice-secret", Server(), 403, true},
        {"wrong password", L"", alice, L"wrong", Server(), 401, true},
        {"foreign origin", alice, alice, L"alice-secret", Foreign(), 401, false},
    };
    settings.Seed(L"/server/address", Server());
    for (const auto& c : cases) {
        account.SetRemoteSettings(
            c.remoteUser.empty()
                ? nullptr
                : std::make_shared<testsupport::FixedRemoteSettings>(c.remoteUser));
        settings.Seed(L"/server/user-name", c.configuredUser);
        settings.Seed(L"/server/user-pwd", c.password);
        const auto [status, received] = Send(c.origin + ticketApi, true);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(received.headers.count("authorization") == 1, c.sentCredentials) << c.what;
    }
}

TEST_F(AccountRequestTest, WithoutAnyUserNameNoRequestExists) {
    settings.Seed(L"/server/address", Server());
    EXPECT_THROW(AccountRequest(account, Server() + L"/test/echo", {}, {}), mdl::SettingNotFound);
    // A foreign URL needs no credentials, so it does not ask for them.
    EXPECT_NO_THROW(AccountRequest(account, Foreign() + L"/test/echo", {}, {}));
}

TEST(CertStore, BuildsItsFolderWithTheExtraCaAndRemovesIt) {
    testsupport::LabServerProcess lab;
    testsupport::TempDir dir;
    const auto folder = dir.Path() / "certs";
    {
        mdl::CertStore store(folder.wstring(), false, lab.CaFile().wstring());
        EXPECT_FALSE(store.IsValidationEnabled());
        EXPECT_EQ(store.GetPath(), folder.wstring());
        ASSERT_TRUE(std::filesystem::exists(folder));
        // The lab's CA under its hash name is what the lab folder of the test kit holds too.
        for (const auto& entry : std::filesystem::directory_iterator(lab.CaFolder())) {
            EXPECT_TRUE(std::filesystem::exists(folder / entry.path().filename())) << entry.path();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(CertStore, NeverTakesOverAFolderItDidNotMake) {
    testsupport::TempDir dir;
    const auto mine = dir.Path() / "keep.txt";
    std::ofstream(mine) << "user data";
    { mdl::CertStore store(dir.Path().wstring(), true); }
    EXPECT_TRUE(std::filesystem::exists(mine));
}

}  // namespace
