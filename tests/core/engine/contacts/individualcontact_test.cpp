#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/contacts/contactservices.h"
#include "engine/core/contactinfo.h"
#include "engine/core/individualcontact.h"
#include "orliskutils/textconversion.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/memoryvcardcache.h"

using namespace std::chrono_literals;

namespace {

// Individual contacts learning their cards and pictures from the lab, through the account's
// contact services and an in-memory cache. The lab answers on 127.0.0.1 (the configured server)
// and on localhost, the same lab but a foreign origin as far as the account's secrets go.
struct IndividualContactTest : ::testing::Test, testsupport::LabHttps {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    testsupport::MemoryVcardCache cache;
    mdl::ContactServices services{account, account, &cache};

    IndividualContactTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-name", L"bob@" + Domain());
        settings.Seed(L"/server/user-pwd", L"bob-secret");
        lab.ClearJournal();
    }
    std::wstring Domain() const { return orlisk::Utf8ToWideString(lab.Domain()); }
    std::wstring Foreign() const {
        return L"https://localhost:" + std::to_wstring(lab.HttpsPort());
    }
    // The contact of a caller whose identity the server asserted.
    std::shared_ptr<mdl::IndividualContact> Asserted(const std::string& user) {
        const sip::NameAddr nameAddr(("<sip:" + user + "@" + lab.Domain() + ">").c_str());
        mdl::RemoteId id(nameAddr, false);
        id.SetAsserted(true);
        return std::make_shared<mdl::IndividualContact>(&services, nameAddr, id);
    }
    std::size_t Requests(const std::string& path) const {
        return lab.JournalEntriesUnder(path).size();
    }
    // Requests that carried credentials: the client first asks without, to learn the scheme.
    std::size_t Authorized(const std::string& path) const {
        const auto entries = lab.JournalEntriesUnder(path);
        return std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
            return entry.headers.count("authorization");
        });
    }
    std::wstring Card(const std::string& user) const {
        return lab.BaseUrlW() + L"/dialcraft/card/" + orlisk::Utf8ToWideString(user);
    }
    // Runs until the contact has announced `count` changes in all.
    bool AwaitChanges(const int& changes, int count) {
        return loop.RunUntil([&] { return changes >= count; }, 30s);
    }
};

TEST_F(IndividualContactTest, AssertedCallerFetchesCardAndPictureOnceThenServesFromTheCache) {
    auto contact = Asserted("alice");
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    EXPECT_EQ(contact->GetContactInfo(mdl::Contact::kFullInfo), nullptr) << "not known yet";
    EXPECT_EQ(contact->GetContactInfo(mdl::Contact::kFullInfo), nullptr);
    ASSERT_TRUE(AwaitChanges(changes, 1));
    loop.RunUntil([] { return false; }, 200ms);
    EXPECT_EQ(changes, 1) << "one announcement, after the picture";
    EXPECT_EQ(Authorized("/dialcraft/getvcard"), 1u) << "a running fetch is not started twice";
    EXPECT_EQ(Requests("/dialcraft/photo/alice.png"), 1u);

    const mdl::ContactInfo* record = contact->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_EQ(record->company, L"Dialcraft Lab");
    EXPECT_EQ(record->photoAddress, lab.BaseUrlW() + L"/dialcraft/photo/alice.png");
    EXPECT_FALSE(record->photoData.empty());
    EXPECT_EQ(record->photoData.substr(1, 3), "PNG");
    const std::wstring id = L"alice@" + Domain();
    EXPECT_EQ(cache.vcards.count({id, contact->GetVcardUrl()}), 1u);
    EXPECT_EQ(cache.photos.at({id, record->photoAddress}), record->photoData);
    EXPECT_EQ(lab.JournalEntriesUnder("/dialcraft/getvcard").back().headers.count("authorization"),
              1u)
        << "the server's own card";

    // The same party on a later call: everything from the cache, nothing on the wire.
    lab.ClearJournal();
    auto later = Asserted("alice");
    const mdl::ContactInfo* cached = later->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->givenName, L"Alice");
    EXPECT_EQ(cached->photoData, record->photoData);

    // A cached card whose picture is not cached: the card at once, the picture announced.
    cache.photos.clear();
    auto third = Asserted("alice");
    int thirdChanges = 0;
    const boost::signals2::scoped_connection thirdChanged =
        third->ConnectChanged([&] { ++thirdChanges; });
    const mdl::ContactInfo* first = third->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->photoData.empty());
    ASSERT_TRUE(AwaitChanges(thirdChanges, 1));
    EXPECT_EQ(Requests("/dialcraft/getvcard"), 0u);
    EXPECT_EQ(Requests("/dialcraft/photo/alice.png"), 1u);
    EXPECT_EQ(cache.photos.size(), 1u);
}

TEST_F(IndividualContactTest, FailedCardChangesNothingAndIsFetchedAgain) {
    struct Case {
        const char* what;
        std::string user;
        std::string fault;
    };
    // Open card addresses, so that each fetch is one request; both fetches meet the fault.
    const Case cases[] = {
        {"unknown user", "nobody", ""},
        {"server error", "alice", R"({"path": "/dialcraft/card", "status": 500, "times": 2})"},
        {"not XML", "alice",
         R"({"path": "/dialcraft/card", "status": 200, "body": "<html>", "times": 2})"},
        {"external entity", "alice",
         R"({"path": "/dialcraft/card", "status": 200, "times": 2, "body":
            "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"})"},
    };
    for (const Case& c : cases) {
        lab.ClearJournal();
        cache.vcards.clear();
        if (!c.fault.empty()) lab.ArmFault(c.fault);
        auto contact = Asserted(c.user);
        contact->SetVcardUrl(Card(c.user));
        int changes = 0;
        const boost::signals2::scoped_connection changed =
            contact->ConnectChanged([&] { ++changes; });
        EXPECT_EQ(contact->GetContactInfo(mdl::Contact::kFullInfo), nullptr) << c.what;
        // Asking again starts a second fetch only once the first has ended.
        EXPECT_TRUE(loop.RunUntil(
            [&] {
                contact->GetContactInfo(mdl::Contact::kFullInfo);
                return Requests("/dialcraft/card") == 2;
            },
            30s))
            << c.what;
        EXPECT_EQ(changes, 0) << c.what;
        EXPECT_TRUE(cache.vcards.empty()) << c.what;
    }
}

TEST_F(IndividualContactTest, FailedPictureLeavesTheCardAndIsAnnounced) {
    lab.ArmFault(R"({"path": "/dialcraft/photo/alice.png", "status": 404, "times": 1})");
    auto contact = Asserted("alice");
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    contact->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_TRUE(AwaitChanges(changes, 1));
    // The cached card is read afresh, and its picture asked for again: the fault is spent.
    EXPECT_TRUE(cache.photos.empty());
    const mdl::ContactInfo* record = contact->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_TRUE(record->photoData.empty());
    ASSERT_TRUE(AwaitChanges(changes, 2));
    EXPECT_FALSE(contact->GetContactInfo(mdl::Contact::kFullInfo)->photoData.empty());
}

TEST_F(IndividualContactTest, ForeignCardAndPictureGoWithoutCredentialsOrTicket) {
    settings.Seed(L"/server/device-activation-info",
                  L"{\"userId\":\"bob\",\"ticket\":\"SECRET-TICKET\",\"baseUrl\":\"" +
                      lab.BaseUrlW() + L"\",\"domain\":\"" + Domain() + L"\"}");
    auto contact = Asserted("alice");
    // A card address a presence document named, on another origin; its picture is there too.
    contact->SetVcardUrl(Foreign() + L"/dialcraft/card/alice");
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    contact->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_TRUE(AwaitChanges(changes, 1));
    const mdl::ContactInfo* record = contact->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->photoAddress, Foreign() + L"/dialcraft/photo/alice.png");
    EXPECT_FALSE(record->photoData.empty());
    const auto journal = lab.JournalEntries();
    EXPECT_EQ(journal.size(), 2u);
    for (const auto& entry : journal) {
        EXPECT_EQ(entry.headers.count("authorization"), 0u) << entry.path;
        EXPECT_EQ(entry.query.find("t="), std::string::npos) << entry.query;
    }
}

TEST_F(IndividualContactTest, ContactGoneDuringItsFetchHearsNothing) {
    lab.ArmFault(R"({"path": "/dialcraft/getvcard", "delayMs": 1500, "times": 1})");
    auto contact = Asserted("alice");
    contact->GetContactInfo(mdl::Contact::kFullInfo);
    EXPECT_TRUE(loop.RunUntil([&] { return Requests("/dialcraft/getvcard") == 1; }, 10s));
    contact.reset();
    // Past the lab's delay: a completion reaching the dead contact would have crashed by now.
    loop.RunUntil([] { return false; }, 2500ms);
    EXPECT_TRUE(cache.vcards.empty());
}

}  // namespace
