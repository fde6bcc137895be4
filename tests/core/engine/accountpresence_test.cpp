// The signed-in account's subscriptions and publications end to end against the lab's presence
// server (kamailio with its presence and registrar modules), which is the account's SIP proxy
// here: the account publishes its own presence through the user agent's PUBLISH client and
// watches it through the presence client; a new registration renews the subscription.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/account/useraccountfsm.h"
#include "engine/core/contactinfo.h"
#include "engine/core/subscribingindividualcontact.h"
#include "signinfixture.h"
#include "sip_manager/ua/ipresencelistsubscription.h"
#include "sip_manager/ua/ipresencelistuac.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "sip_manager/ua/ipublishuac.h"
#include "sip_manager/ua/presentity.h"
#include "sip_manager/ua/presentitysubscription.h"
#include "sipstack/message/contents.h"
#include "support/kamailiopresenceserver.h"

namespace {

using namespace std::chrono_literals;
using signin::Events;

// `card`: the contact card address the person names (RFC 4482), none when empty.
std::unique_ptr<sip::Contents> Pidf(const std::string& entity, const std::string& basic,
                                    const std::string& note, const std::string& card = "") {
    return sip::Contents::createContents(
        sip::Mime("application", "pidf+xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" entity=\"" +
            entity + "\"><tuple id=\"t1\"><status><basic>" + basic +
            "</basic></status></tuple><dm:person id=\"p1\">" +
            (card.empty()
                 ? ""
                 : "<c:card xmlns:c=\"urn:ietf:params:xml:ns:pidf:cipid\">" + card + "</c:card>") +
            "<dm:note>" + note + "</dm:note></dm:person></presence>");
}

// Signed in through the presence server, which keeps alice a list of herself and carol; the
// account watches its own presence.
struct AccountPresenceTest : signin::SignInTest {
    static testsupport::KamailioPresenceServer::Options WithList() {
        testsupport::KamailioPresenceServer::Options options;
        options.lists.push_back({"alice", "team", {"alice", "carol"}});
        return options;
    }

    void SetUp() override {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n"
                                      << presence.Process().LogTail();
        ASSERT_TRUE(WatchOwnPresenceWithoutGruu());
        watch = engine->GetUserAgent()->GetPresenceUac().Subscribe(account->GetAor().uri(),
                                                                   account->GetUserProfile());
        onUpdated = watch->ConnectOnUpdated([this] { ++updates; });
        onTerminated = watch->ConnectOnTerminated([this](long, const std::wstring&) { ++ended; });
        ASSERT_TRUE(Await([&] { return updates >= 1; })) << presence.Process().LogTail();
    }

    std::shared_ptr<mdl::IPublicationUsage> Publish(const std::string& basic,
                                                    const std::string& note, int expiry,
                                                    const std::string& card = "") {
        return engine->GetUserAgent()->GetPublishUac().Publish(
            account->GetAor(), account->GetUserProfile(),
            *Pidf("sip:" + account->GetAor().uri().getAor(), basic, note, card), L"presence",
            expiry, std::nullopt);
    }

    testsupport::KamailioPresenceServer presence{WithList()};
    std::shared_ptr<mdl::PresentitySubscription> watch;
    boost::signals2::scoped_connection onUpdated;
    boost::signals2::scoped_connection onTerminated;
    int updates = 0;
    int ended = 0;
};

// The body reaches watchers as published; the publication is refreshed before it expires
// under the entity tag the server gave (RFC 3903 4.4), each refresh earning a new one; an
// update replaces the state and a stop removes it.
TEST_F(AccountPresenceTest, PublishedPresenceReachesWatchersAndIsRefreshedUnderItsEntityTag) {
    // The account's own device document would add open tuples of its own, and its other
    // services' subscriptions, which this server leaves without a usable NOTIFY, would start
    // the services over once the clock passes the no-NOTIFY interval.
    auto& services = account->GetServiceManager();
    services.Stop();
    ASSERT_TRUE(Await([&] { return !services.IsStarted(); }));
    auto publication = Publish("open", "At the desk", 120);
    int failures = 0;
    boost::signals2::scoped_connection onFailure =
        publication->ConnectOnTerminated([&](long) { ++failures; });
    ASSERT_TRUE(Await([&] { return watch->GetNote() == L"At the desk"; }))
        << presence.Process().LogTail();
    EXPECT_TRUE(watch->IsOpen());
    ASSERT_TRUE(publication->GetSipIfMatch());
    const std::string firstTag = *publication->GetSipIfMatch();

    loop.AdvanceBy(120s);
    ASSERT_TRUE(Await([&] {
        return publication->GetSipIfMatch() && *publication->GetSipIfMatch() != firstTag;
    })) << presence.Process().LogTail();
    EXPECT_EQ(failures, 0) << "the server knew the tag the refresh named";

    publication->Update(
        *Pidf("sip:" + account->GetAor().uri().getAor(), "closed", "Out for lunch"));
    ASSERT_TRUE(Await([&] { return watch->GetNote() == L"Out for lunch"; }))
        << presence.Process().LogTail();
    EXPECT_FALSE(watch->IsOpen());
    EXPECT_EQ(failures, 0);

    bool stopped = false;
    boost::signals2::scoped_connection onStopped =
        publication->ConnectOnStopped([&](mdl::IStoppableUsage&) { stopped = true; });
    publication->Stop();
    ASSERT_TRUE(Await([&] { return stopped && watch->GetNote().empty(); }))
        << presence.Process().LogTail();
    EXPECT_FALSE(watch->IsOpen()) << "no state left";
}

// After the network is lost and back, the account registers over a new connection and renews
// its running subscriptions within the spread: the server answers the re-SUBSCRIBE with a
// NOTIFY, though the watched state never changed.
TEST_F(AccountPresenceTest, ANewRegistrationRenewsTheRunningSubscriptions) {
    events.clear();
    const int before = updates;
    network->Report(mdl::network::NoRouteToServer);
    ASSERT_TRUE(Await([&] { return account->GetStateName() == "NetworkDisconnected"; }));
    network->Report(mdl::network::Connected);
    ASSERT_TRUE(Await([&] { return account->IsSignedIn(); })) << presence.Process().LogTail();
    EXPECT_EQ(events, (Events{13, 3, 5, 7, 0, 2}));
    account->GetUserProfile()->setGruuEnabled(false);  // configured anew on the way

    loop.AdvanceBy(std::chrono::milliseconds(mdl::UserAccountFsm::kSubscriptionRefreshSpreadMs));
    ASSERT_TRUE(Await([&] { return updates > before; })) << presence.Process().LogTail();
    EXPECT_EQ(ended, 0) << "renewed in its dialog, not ended";
}

// The list SUBSCRIBE declares "eventlist", so the resource list server serves the list, and the
// user agent takes its NOTIFYs, which require "eventlist" (RFC 4662 5), with the members' state.
TEST_F(AccountPresenceTest, AResourceListIsWatchedThroughOneSubscription) {
    auto publication = Publish("open", "In the lab", 120);
    auto list = engine->GetUserAgent()->GetPresenceListUac().Subscribe(
        sip::Uri(presence.Aor("team")), account->GetUserProfile());
    mdl::IPresenceListSubscription::Entities members;
    long listEnded = 0;
    boost::signals2::scoped_connection onListChanged = list->ConnectOnListChanged(
        [&](const auto& added, const auto&) { members.insert(added.begin(), added.end()); });
    boost::signals2::scoped_connection onListEnded = list->ConnectOnTerminated(
        [&](long code, const std::wstring&) { listEnded = code != 0 ? code : -1; });
    auto alice = [&]() -> std::shared_ptr<mdl::Presentity> {
        for (const auto& [uri, entity] : members) {
            if (uri.getAor() == account->GetAor().uri().getAor()) return entity;
        }
        return nullptr;
    };
    ASSERT_TRUE(Await([&] {
        return listEnded != 0 || (alice() && alice()->GetNote() == L"In the lab");
    })) << members.size()
        << " members\n"
        << presence.Process().LogTail();
    EXPECT_EQ(listEnded, 0);
    EXPECT_TRUE(alice()->IsOpen());
}

// A contact watching a lab user takes the card address the user's presence names and fetches
// that card; the address is another origin, so the fetch carries neither credentials nor ticket.
TEST_F(AccountPresenceTest, AWatchingContactFetchesTheCardItsPresenceNames) {
    const std::string card =
        "https://localhost:" + std::to_string(lab.HttpsPort()) + "/dialcraft/card/alice";
    auto publication = Publish("open", "Card inside", 120, card);
    lab.ClearJournal();
    const mdl::RemoteId alice(account->GetAor(), false);
    auto contact =
        std::make_shared<mdl::SubscribingIndividualContact>(*account, account->GetAor(), alice);
    ASSERT_NE(contact->GetPresentity(), nullptr);
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    ASSERT_TRUE(Await([&] { return changes > 0; })) << presence.Process().LogTail();
    EXPECT_EQ(contact->GetVcardUrl(), orlisk::Utf8ToWideString(card));
    EXPECT_EQ(contact->GetPresentity()->GetNote(), L"Card inside");
    const mdl::ContactInfo* record = contact->GetContactInfo(mdl::Contact::kFullInfo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_FALSE(record->photoData.empty());
    auto journal = lab.JournalEntriesUnder("/dialcraft/card");
    const auto pictures = lab.JournalEntriesUnder("/dialcraft/photo");
    journal.insert(journal.end(), pictures.begin(), pictures.end());
    EXPECT_EQ(journal.size(), 2u);
    for (const auto& entry : journal) {
        EXPECT_EQ(entry.headers.count("authorization"), 0u) << entry.path;
        EXPECT_EQ(entry.query.find("t="), std::string::npos) << entry.query;
    }
}

}  // namespace
