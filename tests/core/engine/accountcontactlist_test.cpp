// The live contact list of a signed-in account against the lab's presence server (kamailio's
// resource list server keeps alice's "myContacts"), with the mail client's contacts played by a
// scripted local store: members become contacts whose presence follows what they publish, typed
// names go to the local store, typed numbers become the direct-entry contact, and stopping
// clears the list. What kamailio's list server cannot do (apply a search, name the list of its
// members' calls, lose a subscription) a SIPp list server provisioned by the lab does.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/contactmanager/contactlistmanager.h"
#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/contactinfo.h"
#include "signinfixture.h"
#include "sip_manager/bodies/dialoginfo.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "sip_manager/ua/ipublishuac.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/contents.h"
#include "support/kamailiopresenceserver.h"
#include "support/scriptedcontactstore.h"
#include "support/sippserver.h"

namespace {

using testsupport::ScriptedContactStore;

mdl::store::Contact MailContact(const std::wstring& id, const std::wstring& fullName,
                                const std::wstring& company, const std::wstring& number) {
    mdl::store::Contact contact;
    contact.id = id;
    contact.fullName = fullName;
    contact.company = company;
    contact.preferredNumber = number;
    return contact;
}

std::vector<std::string> Users(const mdl::IContactListManager::RemoteContacts& contacts) {
    std::vector<std::string> users;
    for (const auto& contact : contacts) users.push_back(contact->GetPresentity()->GetUri().user());
    std::sort(users.begin(), users.end());
    return users;
}

template <class Contacts>
std::vector<std::wstring> Ids(const Contacts& contacts) {
    std::vector<std::wstring> ids;
    for (const auto& contact : contacts) ids.push_back(contact->GetId());
    return ids;
}

// Signed in through the presence server, which keeps alice the list "myContacts" of herself and
// carol; the test's own manager watches it.
struct ContactListManagerTest : signin::SignInTest {
    static testsupport::KamailioPresenceServer::Options WithContacts() {
        testsupport::KamailioPresenceServer::Options options;
        options.lists.push_back({"alice", "myContacts", {"alice", "carol"}});
        return options;
    }

    void SetUp() override {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n"
                                      << presence.Process().LogTail();
        // This server sends its NOTIFYs straight to the subscriber's Contact, without looking a
        // GRUU up in its location table.
        account->GetUserProfile()->setGruuEnabled(false);
        manager = std::make_unique<mdl::ContactListManager>(
            *account, [this] { return std::make_unique<ScriptedContactStore>(mail); });
        connections.push_back(
            manager->ConnectRemoteContactsChanged([this](const auto& added, const auto& removed) {
                changes.push_back({Users(added), Users(removed)});
            }));
        connections.push_back(manager->ConnectRemoteContactsCleared(
            [this](long reason) { cleared.push_back(reason); }));
        connections.push_back(manager->ConnectLocalContactsChanged(
            [this](const auto& added, std::uint32_t, const auto& removed) {
                localChanges.push_back({Ids(added), Ids(removed)});
            }));
        connections.push_back(manager->ConnectSearchStarted([this] { ++searches; }));
        connections.push_back(manager->ConnectDirectEntryAdded([this](const auto& contact) {
            directEntries.push_back({"added", contact});
        }));
        connections.push_back(manager->ConnectDirectEntryRemoved([this](const auto& contact) {
            directEntries.push_back({"removed", contact});
        }));
        // The list carries the members that have a presence document: alice publishes hers.
        publication = engine->GetUserAgent()->GetPublishUac().Publish(
            account->GetAor(), account->GetUserProfile(),
            *signin::OpenPresence(Entity(), "At the desk"), L"presence", 120, std::nullopt);
        manager->Start();
        ASSERT_TRUE(Await([&] { return Member("alice") != nullptr; }))
            << presence.Process().LogTail();
    }

    std::string Entity() { return "sip:" + account->GetAor().uri().getAor(); }

    std::shared_ptr<mdl::RemoteListContact> Member(const std::string& user) {
        for (const auto& contact : manager->GetRemoteContacts()) {
            if (contact->GetPresentity()->GetUri().user() == user) return contact;
        }
        return nullptr;
    }

    using Change = std::pair<std::vector<std::string>, std::vector<std::string>>;
    using LocalChange = std::pair<std::vector<std::wstring>, std::vector<std::wstring>>;

    testsupport::KamailioPresenceServer presence{WithContacts()};
    std::shared_ptr<ScriptedContactStore::State> mail =
        std::make_shared<ScriptedContactStore::State>();
    std::shared_ptr<mdl::IPublicationUsage> publication;
    std::unique_ptr<mdl::ContactListManager> manager;
    std::vector<mdl::IContactListManager::Connection> connections;
    std::vector<Change> changes;
    std::vector<long> cleared;
    std::vector<LocalChange> localChanges;
    int searches = 0;
    std::vector<std::pair<std::string, std::shared_ptr<mdl::DirectEntryListContact>>> directEntries;
};

// Without a provisioned list URI the list is the user's own URI with the user part
// "myContacts" and transport TCP; a member's contact follows the presence the member publishes,
// which changes no membership and so raises no list change.
TEST_F(ContactListManagerTest, MembersBecomeContactsWhosePresenceFollowsWhatTheyPublish) {
    sip::Uri expected = account->GetAor().uri();
    expected.user() = "myContacts";
    EXPECT_EQ(manager->GetListUri().toString(), expected.toString() + ";transport=TCP");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), (Change{{"alice"}, {}})) << "carol has published nothing";

    const std::vector<Change> before = changes;
    publication->Update(*signin::OpenPresence(Entity(), "Reading mail"));
    ASSERT_TRUE(Await([&] {
        return Member("alice")->GetPresentity()->GetNote() == L"Reading mail";
    })) << presence.Process().LogTail();
    EXPECT_TRUE(Member("alice")->GetPresentity()->IsOpen());
    EXPECT_EQ(manager->GetRemoteContacts().size(), 1u) << "an update is no new member";
    EXPECT_EQ(changes, before) << "a member's new presence is no change of the list";
}

// A typed name, cleaned of its surrounding spaces and quotes, is looked up in the mail client;
// its answer becomes local contacts (records without a number or a name are left out, a record
// without a full name shows under its company), an answer to an older text is ignored, and the
// list stays while the server gets the filter.
TEST_F(ContactListManagerTest, TypedNamesAreLookedUpInTheMailClient) {
    manager->Search(L"  \"an\" ");
    manager->Search(L"anna");
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(manager->GetSearchText(), L"anna");
    EXPECT_EQ(mail->lookups, (std::vector<std::wstring>{L"name:an", L"name:anna"}));

    mail->answer({MailContact(L"e0", L"Ann Old", L"", L"+4930111111")}, L"an");
    EXPECT_TRUE(localChanges.empty()) << "an answer to an older search";

    mail->answer({MailContact(L"e1", L"Anna Berg", L"", L"+4930123456"),
                  MailContact(L"e2", L"", L"Annex Ltd", L"+4930654321"),
                  MailContact(L"e3", L"Anna Nonumber", L"", L""),
                  MailContact(L"e4", L"", L"", L"+4930999999")},
                 L"anna");
    ASSERT_EQ(localChanges.size(), 1u);
    EXPECT_EQ(localChanges[0], (LocalChange{{L"e1", L"e2"}, {}}));
    const auto local = manager->GetLocalContacts();
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[1]->GetRemoteId().GetDisplayName(), L"Annex Ltd");

    manager->Search(L"  ");
    EXPECT_EQ(localChanges.back(), (LocalChange{{}, {L"e1", L"e2"}}));
    EXPECT_EQ(searches, 2) << "an empty search starts nothing";
    EXPECT_TRUE(manager->GetLocalContacts().empty());

    loop.AdvanceBy(std::chrono::seconds(2));
    EXPECT_TRUE(Await([&] { return Member("alice") != nullptr; })) << presence.Process().LogTail();
    EXPECT_TRUE(cleared.empty());
}

// A typed number becomes the direct-entry contact, which looks the number up itself; typing
// another number keeps it, and typing a name ends it.
TEST_F(ContactListManagerTest, ATypedNumberBecomesTheDirectEntryContact) {
    manager->Search(L"+49 30 1234567");
    ASSERT_EQ(directEntries.size(), 1u);
    EXPECT_EQ(directEntries[0].first, "added");
    const auto entry = manager->GetDirectEntryContact();
    ASSERT_EQ(entry, directEntries[0].second);
    EXPECT_EQ(mail->lookups, (std::vector<std::wstring>{L"number:+49 30 1234567"}));

    manager->Search(L"+49 30 7654321");
    EXPECT_EQ(directEntries.size(), 1u) << "the same entry takes the new number";
    EXPECT_EQ(manager->GetDirectEntryContact(), entry);
    EXPECT_EQ(entry->GetNameAddr().uri().user(), "+49307654321");

    manager->Search(L"carol");
    ASSERT_EQ(directEntries.size(), 2u);
    EXPECT_EQ(directEntries[1], std::make_pair(std::string("removed"), entry));
    EXPECT_EQ(manager->GetDirectEntryContact(), nullptr);
    EXPECT_EQ(mail->lookups.back(), L"name:carol");
}

// Stopping clears every contact (reason 0) and ends the list subscription.
TEST_F(ContactListManagerTest, StoppingClearsTheList) {
    bool stopped = false;
    auto onStopped = manager->ConnectOnStopped([&] { stopped = true; });
    changes.clear();
    manager->Stop();
    EXPECT_EQ(cleared, std::vector<long>{0});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (Change{{}, {"alice"}}));
    EXPECT_TRUE(manager->GetRemoteContacts().empty());
    EXPECT_TRUE(Await([&] { return stopped; })) << presence.Process().LogTail();
}

// The lab is alice's Exchange server, and carol's presence names her mailbox there.
struct ContactCalendarTest : ContactListManagerTest {
    void SetUp() override {
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "exchange": {"url": ")" + lab.BaseUrl() + R"("}})");
        settings->Seed(L"/server/exchange/user-name", L"alice@lab.dialcraft.test");
        settings->Seed(L"/server/exchange/user-pwd", L"alice-secret");
        lab.Admin("POST", "/_admin/presence/carol",
                  R"({"activity": "available", "exchange": "carol@lab.dialcraft.test{Calendar}"})");
        ContactListManagerTest::SetUp();
    }

    // carol's calendar: one appointment `from` minutes from now for 30 minutes, or none.
    void SetCarolsCalendar(std::optional<int> from) {
        std::string events;
        if (from) {
            const auto start = boost::posix_time::second_clock::universal_time() +
                               boost::posix_time::minutes(*from);
            events =
                R"({"subject": "Review", "status": "BUSY", "start": ")" +
                boost::posix_time::to_iso_extended_string(start) + R"(", "end": ")" +
                boost::posix_time::to_iso_extended_string(start + boost::posix_time::minutes(30)) +
                R"("})";
        }
        lab.Admin("PUT", "/_admin/freebusy",
                  R"({"email": "carol@lab.dialcraft.test", "events": [)" + events + "]}");
    }
};

// Once the list is in, its members' calendars are asked of the Exchange server, and again each
// period: busy now, busy later within the provisioned threshold (an hour), or free.
TEST_F(ContactCalendarTest, MembersShowWhetherTheirCalendarsAreBusyNowOrSoon) {
    struct Case {
        std::optional<int> appointmentInMinutes;
        int state;
    };
    // Each state differs from the one before, so reaching it proves a new answer.
    const Case cases[] = {{-5, 1}, {30, 2}, {std::nullopt, 0}, {-10, 1}};
    bool first = true;
    for (const Case& c : cases) {
        SetCarolsCalendar(c.appointmentInMinutes);
        // The first query follows the list; each later one the period (300 s) after the last.
        if (!first) loop.AdvanceBy(std::chrono::seconds(300));
        first = false;
        ASSERT_TRUE(Await([&] {
            auto carol = Member("carol");
            return carol && carol->GetCalendarState() == c.state;
        })) << (c.appointmentInMinutes ? *c.appointmentInMinutes : 0)
            << " -> " << c.state << "\n"
            << lab.Journal();
        EXPECT_EQ(Member("alice")->GetCalendarState(), 0) << "her presence names no mailbox";
    }
}

// A refused query clears the states and is told; the calendars are not asked again.
TEST_F(ContactCalendarTest, ARefusedQueryClearsTheStatesAndStopsAsking) {
    SetCarolsCalendar(-5);
    ASSERT_TRUE(Await([&] { return Member("carol") && Member("carol")->GetCalendarState() == 1; }))
        << lab.Journal();
    std::vector<long> denied;
    const auto onDenied =
        manager->ConnectCalendarAccessDenied([&](long s) { denied.push_back(s); });
    lab.Admin("POST", "/_admin/faults", R"({"path": "/EWS/", "status": 401})");
    loop.AdvanceBy(std::chrono::seconds(300));
    ASSERT_TRUE(Await([&] { return !denied.empty(); })) << lab.Journal();
    EXPECT_EQ(denied, std::vector<long>{401});
    EXPECT_EQ(Member("carol")->GetCalendarState(), 0);
    lab.ClearJournal();
    loop.AdvanceBy(std::chrono::seconds(600));
    loop.RunUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(denied.size(), 1u);
}

// alice's contact list at a list server of the test's own (SIPp), whose address the lab
// provisions: kamailio's list server applies no searches and names no related list.
struct ListServerTest : signin::SignInTest {
    void StartListServer(const std::string& scenario) {
        scenario_ = scenario;
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        listServer = testsupport::StartSippServer(
            std::string(SIPP_SCENARIO_DIR) + "/" + scenario + ".xml", dir.Path(), port,
            {"-key", "domain", lab.Domain(), "-m", "100", "-timeout", "300s", "-trace_msg"});
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                      std::to_string(port) + R"(;transport=tcp"})");
    }

    // What the list server sent and received so far (its -trace_msg log).
    std::string ListMessages() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(scenario_ + "_") || !name.ends_with("_messages.log")) continue;
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }
    std::size_t Count(const std::string& what) const {
        const std::string text = ListMessages();
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    std::string Logs() const { return listServer->LogTail() + "\n" + ListMessages(); }

    std::unique_ptr<testsupport::ChildProcess> listServer;
    std::string scenario_;
};

// A list server that applies each search to its directory of bob and carol and names the list
// of their calls, where bob is on one.
struct SearchingListServerTest : ListServerTest {
    void SetUp() override {
        StartListServer("contact_list_search_uas");
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
        manager = std::make_unique<mdl::ContactListManager>(
            *account, [this] { return std::make_unique<ScriptedContactStore>(mail); });
        manager->Start();
    }

    // The states of the calls `user`'s contact shows, as "<id> <state>".
    std::vector<std::wstring> Calls(const std::string& user) {
        std::vector<std::wstring> calls;
        for (const auto& contact : manager->GetRemoteContacts()) {
            if (contact->GetPresentity()->GetUri().user() != user) continue;
            const auto dialogs = contact->GetDialogs().lock();
            if (!dialogs) continue;
            for (const auto& [id, dialog] : dialogs->GetDialogs()) {
                mdl::DialogInfo::State state;
                calls.push_back(id + L" " +
                                (dialog.GetState(state)
                                     ? std::wstring(mdl::kDialogStateNames[state])
                                     : std::wstring(L"?")));
            }
        }
        return calls;
    }

    std::shared_ptr<ScriptedContactStore::State> mail =
        std::make_shared<ScriptedContactStore::State>();
    std::unique_ptr<mdl::ContactListManager> manager;
};

// The members' calls come from the list the server's document names as related; a typed name
// goes to the server as the list's search and to the mail client, and the list then holds the
// server's answer and the mail client's together.
TEST_F(SearchingListServerTest, ATypedNameNarrowsTheServersListAndJoinsTheMailClientsAnswer) {
    using Names = std::vector<std::string>;
    ASSERT_TRUE(Await([&] {
        return Users(manager->GetRemoteContacts()) == Names{"bob", "carol"};
    })) << Logs();
    ASSERT_TRUE(Await([&] {
        return Calls("bob") == std::vector<std::wstring>{L"bob-1 confirmed"};
    })) << Logs();
    EXPECT_TRUE(Calls("carol").empty());

    manager->Search(L"Bob");
    ASSERT_TRUE(Await([&] { return Users(manager->GetRemoteContacts()) == Names{"bob"}; }))
        << Logs();
    EXPECT_EQ(Count("query=\"Bob\""), 1u) << Logs();
    EXPECT_EQ(mail->lookups, (std::vector<std::wstring>{L"name:Bob"}));
    EXPECT_EQ(Calls("bob"), std::vector<std::wstring>{L"bob-1 confirmed"})
        << "a member the search keeps keeps its calls";

    mail->answer({MailContact(L"e1", L"Bobby Mail", L"", L"+4930123456")}, L"Bob");
    EXPECT_EQ(Ids(manager->GetLocalContacts()), std::vector<std::wstring>{L"e1"});
    EXPECT_EQ(Users(manager->GetRemoteContacts()), Names{"bob"});
}

// The account's own lists against a list server that applies searches.
struct AccountListsTest : ListServerTest {
    void SetUp() override {
        StartListServer("contact_list_search_uas");
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    }

    // The list SUBSCRIBEs that began a subscription (no tag of the list's own in To).
    std::size_t NewListSubscriptions() const {
        const std::string text = ListMessages();
        const std::string request = "SUBSCRIBE sip:myContacts@";
        std::size_t count = 0;
        for (auto at = text.find(request); at != std::string::npos;
             at = text.find(request, at + 1)) {
            const auto end = text.find("\n\n", at);
            const auto to = text.find("\nTo:", at);
            if (to == std::string::npos || to > end) continue;
            const std::string line = text.substr(to, text.find('\n', to + 1) - to);
            if (line.find(";tag=") == std::string::npos) ++count;
        }
        return count;
    }
};

// The view's, the history's and the local API's lists are the same list: the server gets one
// subscription for them. The list that searches takes one of its own, so that its search
// narrows neither of the others; its members stay until the search's answer replaces them in
// one change (listeners that read the list on each change never see it empty).
TEST_F(AccountListsTest, TheAccountsListsShareOneSubscriptionUntilOneSearches) {
    using Names = std::vector<std::string>;
    mdl::IContactListManager* view = account->GetContactListManager();
    mdl::IContactListManager* history = account->GetHistoryContactListManager();
    mdl::IContactListManager* api = account->GetApiContactListManager();
    for (mdl::IContactListManager* list : {view, history, api}) {
        ASSERT_TRUE(Await([&] {
            return Users(list->GetRemoteContacts()) == Names{"bob", "carol"};
        })) << Logs();
    }
    EXPECT_EQ(NewListSubscriptions(), 1u) << Logs();

    std::vector<Names> shown;
    const auto following = view->ConnectRemoteContactsChanged(
        [&](const auto&, const auto&) { shown.push_back(Users(view->GetRemoteContacts())); });
    view->Search(L"Bob");
    EXPECT_EQ(Users(view->GetRemoteContacts()), (Names{"bob", "carol"}));
    ASSERT_TRUE(Await([&] { return Users(view->GetRemoteContacts()) == Names{"bob"}; })) << Logs();
    EXPECT_EQ(shown, std::vector<Names>{{"bob"}});
    EXPECT_EQ(NewListSubscriptions(), 2u) << Logs();
    EXPECT_EQ(Users(history->GetRemoteContacts()), (Names{"bob", "carol"}));
    EXPECT_EQ(Users(api->GetRemoteContacts()), (Names{"bob", "carol"}));
}

// A list server node that forgets its subscriptions.
struct LostListServerTest : ListServerTest {
    void SetUp() override {
        StartListServer("contact_list_lost_uas");
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    }
};

// The account's own list, refused 481 when its search reaches a node that no longer knows it,
// reports the failure and the account starts its services over: the list is subscribed anew
// and its members come back.
TEST_F(LostListServerTest, AListTheServerNodeForgotIsMadeAgainWithTheAccountsServices) {
    auto* list = account->GetContactListManager();
    ASSERT_NE(list, nullptr);
    std::vector<long> failures;
    std::vector<long> cleared;
    const auto onFailed =
        list->ConnectPresenceListFailed([&](long code) { failures.push_back(code); });
    const auto onCleared =
        list->ConnectRemoteContactsCleared([&](long reason) { cleared.push_back(reason); });
    ASSERT_TRUE(Await([&] {
        return Users(list->GetRemoteContacts()) == std::vector<std::string>{"bob"};
    })) << Logs();

    // The first search is a new subscription of the list's own; the next one reaches the node.
    bool answered = false;
    const auto onAnswered = list->ConnectSearchAnswered([&] { answered = true; });
    list->Search(L"Bob");
    ASSERT_TRUE(Await([&] { return answered; })) << Logs();
    list->Search(L"Carol");
    ASSERT_TRUE(Await([&] { return !failures.empty(); })) << Logs();
    EXPECT_EQ(failures, std::vector<long>{481});
    ASSERT_TRUE(Await([&] { return !cleared.empty(); }))
        << "the list is stopped before it is made again\n"
        << Logs();
    ASSERT_TRUE(Await([&] {
        return Users(list->GetRemoteContacts()) == std::vector<std::string>{"bob"};
    })) << Logs();
    EXPECT_EQ(failures, std::vector<long>{481})
        << "one failure, however many lists the restart ended";
}

// alice's list at the lab's own list server, whose directory holds 10,000 generated entries
// beside the seed's users; the mail client's part is scripted.
struct DirectoryListServerTest : signin::SignInTest {
    void SetUp() override {
        lab.Admin("POST", "/_admin/directory/generate?count=10000");
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                      std::to_string(lab.SearchListPort()) + R"(;transport=tcp"})");
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
        manager = std::make_unique<mdl::ContactListManager>(
            *account, [this] { return std::make_unique<ScriptedContactStore>(mail); });
        manager->Start();
    }

    // Whether the list holds `count` members, each named as `prefix` begins.
    bool ListIs(std::size_t count, const std::wstring& prefix) {
        const auto contacts = manager->GetRemoteContacts();
        return contacts.size() == count &&
               std::all_of(contacts.begin(), contacts.end(), [&](const auto& contact) {
                   return contact->GetPresentity()->GetName().starts_with(prefix);
               });
    }

    std::shared_ptr<ScriptedContactStore::State> mail =
        std::make_shared<ScriptedContactStore::State>();
    std::unique_ptr<mdl::ContactListManager> manager;
};

// Without a search the list holds alice's colleagues. Each typed text goes to the server in the
// same subscription, and the list ends as the directory's answer to the last one: at most a
// hundred for "anna", every one an Anna or an Annabel; a text nobody matches empties the list,
// and clearing the text brings the colleagues back.
TEST_F(DirectoryListServerTest, TypingNarrowsTenThousandEntriesToTheLastTextsMatches) {
    using Names = std::vector<std::string>;
    ASSERT_TRUE(Await([&] {
        return Users(manager->GetRemoteContacts()) == Names{"bob", "carol"};
    })) << Log();
    for (const wchar_t* text : {L"a", L"an", L"ann", L"anna"}) manager->Search(text);
    ASSERT_TRUE(Await([&] { return ListIs(100, L"Anna"); }))
        << manager->GetRemoteContacts().size() << "\n"
        << Log();
    EXPECT_EQ(mail->lookups.back(), L"name:anna");

    manager->Search(L"zzz");
    ASSERT_TRUE(Await([&] { return manager->GetRemoteContacts().empty(); })) << Log();
    manager->Search(L"");
    ASSERT_TRUE(Await([&] {
        return Users(manager->GetRemoteContacts()) == Names{"bob", "carol"};
    })) << Log();
}

}  // namespace
