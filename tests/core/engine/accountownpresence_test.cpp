// The account's own presence end to end: changes go to the lab's contact-information API, the
// device document is published to the lab's presence server (kamailio), and the own presence
// comes back through the account's SUBSCRIBE to its own address.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/core/ipersonalpresencemanager.h"
#include "signinfixture.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"
#include "support/kamailiopresenceserver.h"

namespace {

using namespace std::chrono_literals;
using mdl::presence::Availability;

struct AccountOwnPresenceTest : signin::SignInTest {
    void SetUp() override {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
    }

    void SignInToPresence() {
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n"
                                      << presence.Process().LogTail();
        ASSERT_TRUE(WatchOwnPresenceWithoutGruu());
        own = account->GetPersonalPresenceManager();
        onResult = own->ConnectSetPresenceResult([this](long r) { results.push_back(r); });
        onChanged = own->ConnectPresenceChanged([this] { ++changes; });
    }

    long SetAndWait(const std::function<void()>& set) {
        const std::size_t before = results.size();
        set();
        EXPECT_TRUE(Await([&] { return results.size() > before; }));
        return results.empty() ? -1 : results.back();
    }

    testsupport::KamailioPresenceServer presence;
    mdl::presence::IPersonalPresenceManager* own = nullptr;
    std::vector<long> results;
    int changes = 0;
    boost::signals2::scoped_connection onResult;
    boost::signals2::scoped_connection onChanged;
};

TEST_F(AccountOwnPresenceTest, SetPresenceIsPutAndTheOwnPresenceComesBack) {
    SignInToPresence();
    lab.ClearJournal();
    const auto end =
        boost::posix_time::second_clock::universal_time() + boost::posix_time::hours(2);
    EXPECT_EQ(SetAndWait(
                  [&] { own->SetPresence(L"busy", Availability::NotAvailable, false, end, true); }),
              0);
    const auto puts = lab.JournalEntriesUnder("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_NE(puts[0].body.find("<available>false</available>"), std::string::npos) << puts[0].body;
    EXPECT_EQ(puts[0].query.find("forcePremappedDiversion=true") != std::string::npos, true);

    // The server publishes what it stored; the own subscription brings it back.
    ASSERT_TRUE(Await([&] { return own->GetActivity().id == L"busy"; }))
        << presence.Process().LogTail();
    EXPECT_EQ(own->GetActivity().endText,
              orlisk::Utf8ToWideString(boost::posix_time::to_iso_extended_string(end) + "Z"));
    EXPECT_EQ(own->GetAvailability(), Availability::NotAvailable);
    EXPECT_FALSE(own->IsEndTimePassed());
    EXPECT_GE(changes, 1);

    // Without an activity the provisioned default stands; an end in the past has passed.
    const auto past =
        boost::posix_time::second_clock::universal_time() - boost::posix_time::hours(1);
    EXPECT_EQ(
        SetAndWait([&] { own->SetPresence(L"", Availability::Available, false, past, false); }), 0);
    ASSERT_TRUE(Await([&] { return own->GetAvailability() == Availability::Available; }))
        << presence.Process().LogTail();
    EXPECT_EQ(own->GetActivity().id, L"available");
    EXPECT_TRUE(own->IsEndTimePassed());
}

TEST_F(AccountOwnPresenceTest, ARefusedChangeReportsItsStatus) {
    SignInToPresence();
    lab.Admin("POST", "/_admin/faults", R"({"path": "/api/contacts/info/", "status": 403})");
    EXPECT_EQ(SetAndWait([&] {
                  own->SetPresence(L"busy", Availability::None, false,
                                   boost::posix_time::not_a_date_time, false);
              }),
              403);
    EXPECT_EQ(own->GetActivity().id, L"available") << "still the provisioned default";
}

// Another watcher of the user sees this client's device document: its tuple, its intercom
// line, and the user's input turning idle and active again as the desktop reports it.
TEST_F(AccountOwnPresenceTest, WatchersSeeTheDeviceAndItsIdleState) {
    SignInToPresence();
    auto watch = engine->GetUserAgent()->GetPresenceUac().Subscribe(account->GetAor().uri(),
                                                                    account->GetUserProfile());
    sip::Uri intercom;
    ASSERT_TRUE(Await([&] { return watch->GetIntercomUri(intercom); }))
        << presence.Process().LogTail();
    EXPECT_EQ(intercom.getAor(), account->GetAor().uri().getAor());
    EXPECT_TRUE(watch->IsOpen());
    EXPECT_FALSE(watch->IsIdle());

    idleTime = 301s;  // past the provisioned 300 s
    loop.AdvanceBy(1s);
    ASSERT_TRUE(Await([&] { return watch->IsIdle(); })) << presence.Process().LogTail();
    idleTime = 0ms;
    loop.AdvanceBy(1s);
    ASSERT_TRUE(Await([&] { return !watch->IsIdle(); })) << presence.Process().LogTail();
}

// "Until the next working day" has no end time, but a later note change keeps it.
TEST_F(AccountOwnPresenceTest, ANoteChangeKeepsUntilTheNextWorkingDay) {
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "features": ["presenceUntilNextWorkingDay"]})");
    SignInToPresence();
    EXPECT_EQ(SetAndWait([&] {
                  own->SetPresence(L"busy", Availability::NotAvailable, true,
                                   boost::posix_time::not_a_date_time, false);
              }),
              0);
    ASSERT_TRUE(Await([&] { return own->GetActivity().id == L"busy"; }))
        << presence.Process().LogTail();
    EXPECT_EQ(own->GetEndTime(), L"");
    EXPECT_FALSE(own->GetActivity().endText);

    lab.ClearJournal();
    EXPECT_EQ(SetAndWait([&] { own->SetNote(L"Gone fishing"); }), 0);
    const auto puts = lab.JournalEntriesUnder("/api/contacts/info/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find("<id>busy</id><expiration>nextworkingday</expiration>"
                                "<available>false</available>"),
              std::string::npos)
        << puts[0].body;
    EXPECT_NE(puts[0].body.find("<note>Gone fishing</note>"), std::string::npos) << puts[0].body;
    ASSERT_TRUE(Await([&] { return own->GetNote() == L"Gone fishing"; }))
        << presence.Process().LogTail();
}

}  // namespace
