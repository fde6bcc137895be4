#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/contacts/contactservices.h"
#include "engine/contacts/httpvcardfetcher.h"
#include "orliskutils/textconversion.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "xml/parseexception.h"

using namespace std::chrono_literals;

namespace {

// vCard GETs against the lab. The lab answers on 127.0.0.1 (the configured server) and on
// localhost, the same lab but a foreign origin as far as the account's secrets go.
struct VcardFetchTest : ::testing::Test, testsupport::LabHttps {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};

    VcardFetchTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-name", L"bob@" + Domain());
        settings.Seed(L"/server/user-pwd", L"bob-secret");
    }
    std::wstring Domain() const { return orlisk::Utf8ToWideString(lab.Domain()); }
    std::wstring Foreign() const {
        return L"https://localhost:" + std::to_wstring(lab.HttpsPort());
    }
    std::wstring GetVcard(const std::wstring& origin, const std::wstring& user) const {
        return origin + L"/dialcraft/getvcard?id=" + user + L"%40" + Domain();
    }

    // Runs one fetch to its end; the status the finished slot got.
    long Fetch(mdl::HttpVcardFetcher& fetcher) {
        std::optional<long> status;
        fetcher.ConnectOnFinished([&](long s) { status = s; });
        fetcher.Start();
        EXPECT_TRUE(loop.RunUntil([&] { return status.has_value(); }, 30s));
        return status.value_or(-1);
    }
};

TEST_F(VcardFetchTest, ServerCardReadsAsSeededWithTheAccountsCredentials) {
    lab.ClearJournal();
    mdl::HttpVcardFetcher fetcher(account, GetVcard(lab.BaseUrlW(), L"alice"));
    ASSERT_EQ(Fetch(fetcher), 200);
    const auto record = fetcher.ContactInfo();
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_EQ(record->familyName, L"Archer");
    ASSERT_EQ(record->workNumbers.size(), 1u);
    EXPECT_EQ(record->workNumbers[0].number, L"+4611001");
    EXPECT_EQ(record->workNumbers[0].label, L"Office");
    ASSERT_EQ(record->mobileNumbers.size(), 1u);
    EXPECT_EQ(record->mobileNumbers[0].label, L"Mobile");
    EXPECT_EQ(record->preferredNumber, L"1001");
    EXPECT_EQ(record->email, L"alice@lab.dialcraft.test");
    EXPECT_EQ(record->company, L"Dialcraft Lab");
    EXPECT_EQ(record->department, L"Research");
    EXPECT_EQ(record->sipAddress, L"alice@" + Domain());
    EXPECT_EQ(record->photoAddress, lab.BaseUrlW() + L"/dialcraft/photo/alice.png");
    ASSERT_EQ(record->fields.size(), 1u);
    EXPECT_EQ(record->fields[0].name, L"Room");
    EXPECT_EQ(record->fields[0].value, L"4.12");
    const auto journal = lab.JournalEntriesUnder("/dialcraft/getvcard");
    ASSERT_FALSE(journal.empty());
    ASSERT_EQ(journal.back().headers.count("authorization"), 1u);
    EXPECT_EQ(journal.back().headers.at("authorization").rfind("Digest ", 0), 0u)
        << "the stronger scheme the lab offers";
    // The same body converts the same way from the cache's copy.
    EXPECT_EQ(mdl::HttpVcardFetcher::ConvertToContactInfo(fetcher.GetResponseBody())->givenName,
              L"Alice");
}

TEST_F(VcardFetchTest, WrongPasswordIsRefused) {
    settings.Seed(L"/server/user-pwd", L"not-bobs");
    lab.ClearJournal();
    mdl::HttpVcardFetcher fetcher(account, GetVcard(lab.BaseUrlW(), L"alice"));
    EXPECT_EQ(Fetch(fetcher), 401);
    const auto journal = lab.JournalEntriesUnder("/dialcraft/getvcard");
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().headers.count("authorization"), 1u) << "the answer was tried";
}

TEST_F(VcardFetchTest, ForeignCardGoesWithoutCredentialsOrTicket) {
    // Even with an activation ticket stored, which would otherwise go with every request.
    settings.Seed(L"/server/device-activation-info",
                  L"{\"userId\":\"bob\",\"ticket\":\"SECRET-TICKET\",\"baseUrl\":\"" +
                      lab.BaseUrlW() + L"\",\"domain\":\"" + Domain() + L"\"}");
    for (const bool withTicket : {true, false}) {
        if (!withTicket) settings.Seed(L"/server/device-activation-info", L"");
        lab.ClearJournal();
        mdl::HttpVcardFetcher open(account, Foreign() + L"/dialcraft/card/bob");
        ASSERT_EQ(Fetch(open), 200);
        EXPECT_EQ(open.ContactInfo()->homeNumbers.at(0).number, L"+4681002");
        mdl::HttpVcardFetcher guarded(account, GetVcard(Foreign(), L"bob"));
        EXPECT_EQ(Fetch(guarded), 401) << "the lab wants credentials the fetcher must not send";
        for (const auto& entry : lab.JournalEntries()) {
            EXPECT_EQ(entry.headers.count("authorization"), 0u) << entry.path;
            EXPECT_EQ(entry.query.find("t="), std::string::npos) << entry.query;
        }
    }
}

// Cards and pictures come over https only: a plain http address, even the server's own, is
// refused before anything is sent, and nothing of it is read.
TEST_F(VcardFetchTest, CardsAndPicturesComeOverHttpsOnly) {
    mdl::ContactServices services(account, account, nullptr);
    const auto fetchCard = [this](const std::wstring& url) {
        mdl::HttpVcardFetcher fetcher(account, url);
        const long status = Fetch(fetcher);
        return std::make_pair(status, fetcher.GetResponseBody());
    };
    const auto fetchPicture = [&](const std::wstring& url) {
        std::optional<std::pair<long, std::string>> result;
        const auto fetch = services.Fetch(url, [&](long status, const std::string& body) {
            result = {status, body};
        });
        EXPECT_TRUE(loop.RunUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::make_pair(-1L, std::string()));
    };
    const std::wstring plain = orlisk::Utf8ToWideString(lab.PlainBaseUrl());
    struct Case {
        const char* what;
        std::function<std::pair<long, std::string>(const std::wstring&)> fetch;
        std::wstring url;
        std::string path;
        bool fetched;
    };
    const Case cases[] = {
        {"card over http", fetchCard, plain + L"/dialcraft/card/bob", "/dialcraft/card/", false},
        {"picture over http", fetchPicture, plain + L"/dialcraft/photo/alice.png",
         "/dialcraft/photo/", false},
        {"card over https", fetchCard, lab.BaseUrlW() + L"/dialcraft/card/bob", "/dialcraft/card/",
         true},
        {"picture over https", fetchPicture, lab.BaseUrlW() + L"/dialcraft/photo/alice.png",
         "/dialcraft/photo/", true},
    };
    for (const Case& c : cases) {
        lab.ClearJournal();
        const auto [status, body] = c.fetch(c.url);
        EXPECT_EQ(status, c.fetched ? 200 : 0) << c.what;
        EXPECT_EQ(body.empty(), !c.fetched) << c.what;
        EXPECT_EQ(lab.JournalEntriesUnder(c.path).size(), c.fetched ? 1u : 0u) << c.what;
    }
}

TEST_F(VcardFetchTest, FailuresReachTheSlotOrTheReader) {
    struct Case {
        const char* what;
        std::string fault;
        long status;
        bool readable;
    };
    const Case cases[] = {
        {"unknown user", "", 404, false},
        {"server error", R"({"path": "/dialcraft/getvcard", "status": 500, "times": 1})", 500,
         false},
        {"not XML",
         R"({"path": "/dialcraft/getvcard", "status": 200, "body": "<html>", "times": 1})", 200,
         false},
        {"external entity",
         R"({"path": "/dialcraft/getvcard", "status": 200, "times": 1, "body":
            "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"})",
         200, false},
    };
    for (const Case& c : cases) {
        if (!c.fault.empty()) lab.ArmFault(c.fault);
        mdl::HttpVcardFetcher fetcher(
            account, GetVcard(lab.BaseUrlW(), c.fault.empty() ? L"nobody" : L"alice"));
        EXPECT_EQ(Fetch(fetcher), c.status) << c.what;
        if (c.status == 200) {
            EXPECT_THROW(fetcher.ContactInfo(), XMLSAX::ParseException) << c.what;
        }
    }
}

TEST_F(VcardFetchTest, DestroyedFetcherCallsNoSlot) {
    lab.ArmFault(R"({"path": "/dialcraft/getvcard", "delayMs": 1500, "times": 1})");
    bool called = false;
    {
        mdl::HttpVcardFetcher fetcher(account, GetVcard(lab.BaseUrlW(), L"alice"));
        fetcher.ConnectOnFinished([&](long) { called = true; });
        fetcher.Start();
        EXPECT_TRUE(loop.RunUntil(
            [&] { return !lab.JournalEntriesUnder("/dialcraft/getvcard").empty(); }, 10s));
    }
    // Past the lab's delay: a completion of the dropped exchange would have arrived by now.
    loop.RunUntil([] { return false; }, 2500ms);
    EXPECT_FALSE(called);
    mdl::HttpVcardFetcher next(account, GetVcard(lab.BaseUrlW(), L"alice"));
    EXPECT_EQ(Fetch(next), 200);
}

}  // namespace
