// The account's own presence end to end: changes go to the lab's contact-information API, the
// device document is published to the lab's presence server (kamailio), and the own presence
// comes back through the account's SUBSCRIBE to its own address.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/core/ipersonalpresencemanager.h"
#include "signinfixture.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"
#include "support/freeport.h"
#include "support/kamailiopresenceserver.h"
#include "support/sippserver.h"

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

// alice's registrar at SIPp, which is also the presence agent of her device document and the
// notifier of her own presence (tests/sipp/own_presence_uas.xml): it checks the entity tags the
// publications name, and ends the own subscription the way the scenario is filled in.
struct OwnPresenceAgentTest : signin::SignInTest {
    // One entry of the agent's trace: a message on the wire, or a remark of SIPp's on one (a
    // message it did not expect, which aborts its call).
    struct Traced {
        bool received = false;
        bool remark = false;
        std::string heading;
        std::string text;

        bool Starts(const std::string& line) const { return text.starts_with(line); }
        bool Has(const std::string& part) const { return text.find(part) != std::string::npos; }
        std::string Header(const std::string& name) const {
            std::smatch found;
            const std::regex header("\\n" + name + ": *([^\\r]*)\\r");
            return std::regex_search(text, found, header) ? found[1].str() : std::string();
        }
        bool IsOwnSubscribe() const {
            return received && Starts("SUBSCRIBE sip:alice@") && Has("\nEvent: presence\r");
        }
    };

    void SetUp() override {
        onNotice = mdl::NotificationCentre::Instance()->Connect(
            [this](std::shared_ptr<mdl::NotificationBase> notice) {
                notices.push_back(notice->GetName());
            });
        onLeft = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            if (event->type == mdl::UserAccountEvent::kUnregistered && event->details)
                left.push_back(static_cast<mdl::SignOutReason>(event->details->leaveReason));
        });
    }

    // `ending`: "keep", "refresh" (the first refresh is answered `status`) or "reject" (after
    // the first refresh); SIPp
    // wants a status line in the scenario either way.
    void StartAgent(const std::string& ending, const std::string& status = "489 Bad Event") {
        const auto filled = dir.Path() / "own_presence_uas.xml";
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/own_presence_uas.xml",
                                         {{"ending", ending}, {"status", status}}, filled);
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        agent = testsupport::StartSippServer(filled, dir.Path(), port,
                                             {"-m", "1000", "-timeout", "300s", "-trace_msg"});
        settings->Seed(L"general/test-mode-proxy",
                       L"sip:127.0.0.1:" + std::to_wstring(port) + L";transport=tcp");
    }

    void SignInToAgent() {
        ASSERT_TRUE(SignInAndSettle()) << account->GetStateName() << "\n" << Logs();
        own = account->GetPersonalPresenceManager();
        onEnded = own->ConnectSubscriptionEnded([this](long code) { ended.push_back(code); });
        onTerminated = own->ConnectPublicationTerminated(
            [this](long code) { publicationFailures.push_back(code); });
        ASSERT_TRUE(Await([&] { return own->GetNote() == L"At the desk"; })) << Logs();
    }

    // The messages on the wire, in order.
    std::vector<Traced> Trace() const {
        std::vector<Traced> messages = Entries();
        std::erase_if(messages, [](const Traced& entry) { return entry.remark; });
        return messages;
    }
    std::vector<Traced> Entries() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("own_presence_uas_") || !name.ends_with("_messages.log"))
                continue;
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Each entry follows a line of dashes and a heading line: "TCP message received [n]
        // bytes :" or "TCP message sent (n bytes):" for a message on the wire.
        std::vector<Traced> entries;
        const std::regex heading("-{20,}[^\\n]*\\n([^\\n]*)\\n\\n");
        std::smatch found;
        auto from = text.cbegin();
        while (std::regex_search(from, text.cend(), found, heading)) {
            if (!entries.empty()) entries.back().text.assign(from, found[0].first);
            const std::string line = found[1];
            const bool received = line.find("message received [") != std::string::npos;
            const bool sent = line.find("message sent (") != std::string::npos;
            entries.push_back({received, !received && !sent, line, {}});
            from = found[0].second;
        }
        if (!entries.empty()) entries.back().text.assign(from, text.cend());
        return entries;
    }
    std::string Logs() const {
        std::string text = agent ? agent->LogTail() : std::string();
        for (const Traced& entry : Entries()) {
            const std::string mark = entry.remark     ? "!!! " + entry.heading + "\n"
                                     : entry.received ? "<<< "
                                                      : ">>> ";
            text += mark + entry.text + "\n";
        }
        return text;
    }
    // The own subscriptions made so far, one per dialog.
    std::size_t OwnSubscriptions() const {
        std::set<std::string> calls;
        for (const Traced& message : Trace())
            if (message.IsOwnSubscribe()) calls.insert(message.Header("Call-ID"));
        return calls.size();
    }

    std::unique_ptr<testsupport::ChildProcess> agent;
    mdl::presence::IPersonalPresenceManager* own = nullptr;
    std::vector<long> ended;
    std::vector<long> publicationFailures;
    std::vector<std::wstring> notices;
    // Why the account left the registered state, each time it did.
    std::vector<mdl::SignOutReason> left;
    boost::signals2::scoped_connection onNotice;
    mdl::UserAccount::Connection onLeft;
    boost::signals2::scoped_connection onEnded;
    boost::signals2::scoped_connection onTerminated;
};

struct OwnSubscriptionEnd {
    const char* name;
    const char* ending;
    const char* status;
    // What the engine makes of it.
    std::size_t subscriptions;
    std::vector<long> ended;
    bool userDisabled;
    // Why the account left the registered state on the way, each time it did.
    std::vector<mdl::SignOutReason> left;
};

struct OwnSubscriptionEndTest : OwnPresenceAgentTest,
                                ::testing::WithParamInterface<OwnSubscriptionEnd> {};

// A node that lost the subscription (481) is a service-node restart: the account starts its
// services over and watches its presence anew. A refusal (403) is reported to the listeners and
// not retried. "rejected" means the user was disabled: the application hears it and the account
// signs out with the server's reason for a disabled user.
TEST_P(OwnSubscriptionEndTest, TheEngineTurnsTheEndIntoItsOwnReaction) {
    const OwnSubscriptionEnd& end = GetParam();
    StartAgent(end.ending, end.status);
    ASSERT_NO_FATAL_FAILURE(SignInToAgent());
    ASSERT_EQ(OwnSubscriptions(), 1u) << Logs();

    // The server ends it when the subscription is next refreshed.
    loop.AdvanceBy(120s);
    const auto disabled = [&] {
        return std::find(notices.begin(), notices.end(), L"PRESENTITY_TERMINATED_USER_DISABLED") !=
               notices.end();
    };
    ASSERT_TRUE(Await([&] {
        return OwnSubscriptions() == end.subscriptions && ended == end.ended &&
               disabled() == end.userDisabled && left.size() >= end.left.size();
    })) << account->GetStateName()
        << "\n"
        << Logs();
    // Let whatever might follow arrive before looking again.
    loop.RunUntil([] { return false; }, 1s);
    EXPECT_EQ(OwnSubscriptions(), end.subscriptions) << Logs();
    EXPECT_EQ(ended, end.ended);
    EXPECT_EQ(left, end.left);
    EXPECT_EQ(account->IsSignedIn(), !end.userDisabled) << account->GetStateName();
    if (end.subscriptions > 1) {
        EXPECT_TRUE(Await([&] { return own->GetNote() == L"At the desk"; }))
            << "watched again after the restart\n"
            << Logs();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OwnSubscriptionEndTest,
    ::testing::Values(OwnSubscriptionEnd{"LostByTheNode",
                                         "refresh",
                                         "481 Call/Transaction Does Not Exist",
                                         2,
                                         {},
                                         false,
                                         {mdl::SignOutReason::kConnectionLost}},
                      OwnSubscriptionEnd{
                          "Refused", "refresh", "403 Forbidden", 1, {403}, false, {}},
                      OwnSubscriptionEnd{"Rejected",
                                         "reject",
                                         "489 Bad Event",
                                         1,
                                         {},
                                         true,
                                         {mdl::SignOutReason::kUserDisabled}}),
    [](const auto& info) { return std::string(info.param.name); });

// Changed publish settings restart the service; the device document goes on at the agent under
// the entity tag it holds, with the new expiry, instead of being removed and published afresh.
TEST_F(OwnPresenceAgentTest, APublishSettingsChangeGoesOnUnderTheLiveEntityTag) {
    // A configuration that lives 400 s is downloaded again after 300 s.
    lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice", "expires": 400})");
    StartAgent("keep");
    ASSERT_NO_FATAL_FAILURE(SignInToAgent());
    std::string firstTag;
    ASSERT_TRUE(Await([&] {
        for (const Traced& message : Trace()) {
            if (!message.received && message.Starts("SIP/2.0 200") &&
                message.Header("CSeq").ends_with("PUBLISH"))
                firstTag = message.Header("SIP-ETag");
        }
        return !firstTag.empty();
    })) << Logs();

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "expires": 400, "publishExpires": 1800})");
    loop.AdvanceBy(301s);
    std::vector<Traced> publishes;
    std::optional<Traced> answer;
    ASSERT_TRUE(Await([&] {
        publishes.clear();
        answer.reset();
        for (const Traced& message : Trace()) {
            if (message.received && message.Starts("PUBLISH ")) {
                publishes.push_back(message);
                answer.reset();
            } else if (!message.received && !publishes.empty() &&
                       message.Header("Call-ID") == publishes.back().Header("Call-ID") &&
                       message.Header("CSeq") == publishes.back().Header("CSeq")) {
                answer = message;
            }
        }
        return answer && publishes.back().Header("Expires") == "1800";
    })) << Logs();
    ASSERT_EQ(publishes.size(), 2u) << "no removal in between\n" << Logs();
    EXPECT_EQ(publishes[1].Header("SIP-If-Match"), firstTag);
    EXPECT_TRUE(answer->Starts("SIP/2.0 200")) << "the agent knew the tag\n" << Logs();
    EXPECT_TRUE(publicationFailures.empty());
    EXPECT_TRUE(Await([&] { return OwnSubscriptions() == 2 && own->GetNote() == L"At the desk"; }))
        << Logs();
}

}  // namespace
