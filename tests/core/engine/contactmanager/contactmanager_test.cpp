/*
 * Runs the contact manager against a lab HTTP server and checks both ends: what the listeners are
 * told and what the server's journal says was requested. A call such as GetPersonalContact takes a
 * slot and returns a connection; the answer arrives while Await runs the loop and lands in an
 * Answer as a code and a document. Changes to personal contacts are also announced through signals
 * of the manager, recorded by the fixture. Server address, domain and ticket have to be in place
 * before the manager is started, and each connection is held in a scoped object, because dropping
 * it disconnects the slot.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/contactmanager/contactmanager.h"
#include "engine/contacts/contactdocumentxml.h"
#include "engine/remotesettings/remotesettings.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedticketmanager.h"

namespace {

using mdl::contact::ContactDocument;
using mdl::contact::ContactStatus;
using mdl::contact::DocumentObject;
using mdl::contact::IContactStatusRequest;
using mdl::contact::ServerContactDocument;
using Connection = boost::signals2::scoped_connection;

// The fixture stores the token "CT" under this key, and it comes back as "t=CT" in the queries of
// the requests.
constexpr int kContactArea = 3;

// Records the answer to one request. The slot captures `this`, so an Answer must stay where it is
// and outlive the connection; the tests declare it before the connection, which is therefore
// destroyed first.
template <typename Document>
struct Answer {
    // Empty until an answer comes, which keeps "not answered yet" apart from any code the server
    // may send.
    std::optional<long> code;
    std::shared_ptr<Document> document;
    // Counts the answers, so that one delivered twice shows up.
    int calls = 0;

    std::function<void(long, std::shared_ptr<Document>)> Slot() {
        return [this](long c, std::shared_ptr<Document> d) {
            code = c;
            document = std::move(d);
            ++calls;
        };
    }
};

// alice's contact manager against the lab's contact API, with a CONTACT ticket the lab granted.
struct ContactManagerTest : ::testing::Test, testsupport::LabHttps {
    // The order of these members matters: the account is built from the settings, and the manager
    // from the account and the tickets. The connections come after the lists their slots write to
    // and are thus destroyed before them.
    testsupport::ScriptedTicketManager tickets;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    mdl::contact::ContactManager manager{account, http, tickets};
    // Filled by the manager's own signals, apart from the answers to single requests. A signal
    // that comes without a document is recorded as "-".
    std::vector<std::wstring> created, updated, deleted;
    Connection onCreated = manager.ConnectPersonalContactCreated(
        [this](std::shared_ptr<ContactDocument> d) { created.push_back(d ? d->cid : L"-"); });
    Connection onUpdated = manager.ConnectPersonalContactUpdated(
        [this](std::shared_ptr<ContactDocument> d) { updated.push_back(d ? d->cid : L"-"); });
    Connection onDeleted = manager.ConnectPersonalContactDeleted(
        [this](const std::wstring& id) { deleted.push_back(id); });

    ContactManagerTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings></user-info>"));
        tickets.server = lab.BaseUrlW();
        // The token has to be known on both sides: the server is told here to accept "CT" for the
        // CONTACT API, and the next line hands the same token to the client.
        lab.Admin("POST", "/_admin/tickets", R"({"token": "CT", "apis": ["CONTACT"]})");
        tickets.tickets[kContactArea] = L"CT";
        manager.Start();
    }
    // Runs before the members are destroyed, so the manager stops while the account, the tickets
    // and the connections still exist.
    ~ContactManagerTest() override { manager.ForceStop(); }

    // Waits in real time, moving virtual time on whenever nothing arrives, so that the API
    // layer's retry after a 403 runs.
    bool Await(const std::function<bool()>& done) {
        // The limit is 40 s of real time. A round without result waits up to 150 ms and then moves
        // virtual time by 500 ms, so a full wait covers about 266 rounds, or some 133 s of virtual
        // time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            if (loop.RunUntil(done, std::chrono::milliseconds(150))) return true;
            loop.AdvanceBy(std::chrono::milliseconds(500));
        }
        // The last step of virtual time may have completed the condition after its last check, so
        // it is checked once more.
        return done();
    }
    template <typename Document>
    long AwaitCode(Answer<Document>& answer) {
        EXPECT_TRUE(Await([&] { return answer.code.has_value(); }));
        // Without an answer the result is -1, which fails the caller's comparison instead of
        // throwing on an empty optional.
        return answer.code.value_or(-1);
    }
    std::vector<std::string> Requests(const std::string& under) const {
        std::vector<std::string> requests;
        for (const auto& e : lab.JournalEntriesUnder(under)) {
            // The question mark is written even when the query is empty, so expected strings must
            // contain it as well.
            requests.push_back(e.method + " " + e.path + "?" + e.query);
        }
        return requests;
    }
    std::string Base(const std::string& api) const {
        return "/api/" + api + "/" + lab.Domain() + "/";
    }
};

TEST_F(ContactManagerTest, PersonalContactLivesThroughCreateReadUpdateAndDelete) {
    auto anna = std::make_shared<ContactDocument>();
    anna->firstname = L"Anna";
    // The ampersand and the angle brackets have to survive the way into XML and back; the
    // comparison of the whole document after the read would show a loss.
    anna->company = L"A&B <Ltd>";
    anna->showInDefaultContactList = true;
    anna->phoneNumbers.push_back({.number = L"+4611", .preferred = true, .type = L"work"});

    Answer<ContactDocument> create;
    Connection c1 = manager.CreatePersonalContact(anna, create.Slot());
    ASSERT_EQ(AwaitCode(create), 200);
    ASSERT_TRUE(create.document);
    const std::wstring cid = create.document->cid;
    EXPECT_FALSE(cid.empty()) << "the server names the new contact";
    EXPECT_EQ(created, std::vector<std::wstring>{cid});

    Answer<ContactDocument> read;
    Connection c2 = manager.GetPersonalContact(cid, read.Slot());
    ASSERT_EQ(AwaitCode(read), 200);
    // The server adds the id and the owner type; the rest must come back as it was sent.
    ContactDocument expected = *anna;
    expected.cid = cid;
    expected.ownerType = L"user";
    EXPECT_EQ(*read.document, expected);

    // A copy of what was read, so it carries the id given by the server, which the PUT needs for
    // its path.
    auto changed = std::make_shared<ContactDocument>(*read.document);
    changed->lastname = L"Berg";
    Answer<ContactDocument> update;
    Connection c3 = manager.UpdatePersonalContact(changed, update.Slot());
    ASSERT_EQ(AwaitCode(update), 200);
    EXPECT_EQ(update.document->lastname, L"Berg");
    EXPECT_EQ(updated, std::vector<std::wstring>{cid});

    Answer<ContactDocument> remove;
    Connection c4 = manager.DeletePersonalContact(cid, remove.Slot());
    ASSERT_EQ(AwaitCode(remove), 200);
    EXPECT_EQ(remove.document, nullptr) << "an empty 200 carries no document";
    EXPECT_EQ(deleted, std::vector<std::wstring>{cid});

    Answer<ContactDocument> gone;
    Connection c5 = manager.GetPersonalContact(cid, gone.Slot());
    EXPECT_EQ(AwaitCode(gone), 404);
    EXPECT_EQ(gone.document, nullptr);

    const std::string personal = Base("personal_contacts/user") + "alice";
    // The journal must hold these five requests in this order and no others. The id is narrowed
    // character by character, which is correct for ASCII ids.
    const std::vector<std::string> sent = {
        "POST " + personal + "?t=CT",
        "GET " + personal + "/" + std::string(cid.begin(), cid.end()) + "?t=CT",
        "PUT " + personal + "/" + std::string(cid.begin(), cid.end()) + "?t=CT",
        "DELETE " + personal + "/" + std::string(cid.begin(), cid.end()) + "?t=CT",
        "GET " + personal + "/" + std::string(cid.begin(), cid.end()) + "?t=CT"};
    EXPECT_EQ(Requests("/api/personal_contacts/"), sent);
    const auto entries = lab.JournalEntriesUnder("/api/personal_contacts/");
    EXPECT_EQ(entries[0].headers.at("accept"), "application/xml; charset=utf-8");
    EXPECT_EQ(entries[0].headers.at("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(entries[0].body, mdl::contact::ContactDocumentToXml(anna));
}

TEST_F(ContactManagerTest, ReadsOfOneIdJoinByKindAndEveryListenerIsAnswered) {
    const std::wstring id = L"bob@" + orlisk::Utf8ToWideString(lab.Domain());
    Answer<ContactDocument> personal1, personal2;
    Answer<ServerContactDocument> server;
    Connection c1 = manager.GetPersonalContact(id, personal1.Slot());
    Connection c2 = manager.GetServerContact(id, server.Slot());
    Connection c3 = manager.GetPersonalContact(id, personal2.Slot());
    // Waits for all three answers before checking, since the personal and the server read are
    // separate requests and may finish in either order.
    ASSERT_TRUE(Await([&] { return personal1.code && personal2.code && server.code; }));
    // The id is the same for both kinds, but the lab knows bob as a server contact and not as a
    // personal contact of alice, so a joined read across kinds would give a wrong code.
    EXPECT_EQ(*personal1.code, 404);
    EXPECT_EQ(*personal2.code, 404);
    EXPECT_EQ(personal1.calls, 1);
    ASSERT_EQ(*server.code, 200);
    EXPECT_EQ(server.document->GetId(), id);
    EXPECT_EQ(server.document->firstname, L"Bob");
    EXPECT_TRUE(server.document->presence.available);
    EXPECT_EQ(lab.JournalEntriesUnder("/api/personal_contacts/").size(), 1u)
        << "the second personal read joined the first";
    EXPECT_EQ(lab.JournalEntriesUnder("/api/contacts/info/").size(), 1u);
}

TEST_F(ContactManagerTest, IdsAreEscapedIntoOnePathSegment) {
    Answer<ContactDocument> read;
    // The id contains characters that would otherwise split the path or begin a query: "/" becomes
    // %2F, "?" %3F, "=" %3D, "&" %26, the space %20 and "@" %40. The dots stay, harmless without a
    // slash beside them. The query thus holds the ticket alone.
    Connection c = manager.GetPersonalContact(L"x/../y?t=stolen&a b@h", read.Slot());
    EXPECT_EQ(AwaitCode(read), 404);
    EXPECT_EQ(Requests("/api/personal_contacts/"),
              std::vector<std::string>{"GET " + Base("personal_contacts/user") +
                                       "alice/x%2F..%2Fy%3Ft%3Dstolen%26a%20b%40h?t=CT"});
}

TEST_F(ContactManagerTest, ServerFailuresReachTheListenerAsCodes) {
    struct Case {
        const char* name;
        std::string fault;
        long code;
        bool document;  // whether a (partial) document comes with it
    };
    // A 200 whose XML breaks off is reported as 500, along with the part that could be read. An
    // empty 200 keeps its code and has no document. The single 403 never reaches the listener, who
    // sees the 200 of the second try.
    const Case cases[] = {
        {"server error", R"("status": 500)", 500, false},
        {"answer that is not XML",
         R"("status": 200, "body": "<contact id='x'><firstname>A", "contentType": "application/xml")",
         500, true},
        {"empty 200", R"("status": 200, "body": "")", 200, false},
        {"403 once is retried with the ticket", R"("status": 403, "times": 1)", 200, true},
    };
    for (const Case& c : cases) {
        // Faults and journal are cleared for each case, so the count after the loop covers the
        // last case alone. The 403 case must therefore remain the last one.
        lab.Admin("DELETE", "/_admin/faults");
        lab.ClearJournal();
        lab.ArmFault(R"({"path": "/api/contacts/info/", "times": 1, )" + c.fault + "}");
        Answer<ServerContactDocument> answer;
        Connection connection = manager.GetServerContact(L"alice", answer.Slot());
        EXPECT_EQ(AwaitCode(answer), c.code) << c.name;
        EXPECT_EQ(answer.document != nullptr, c.document) << c.name;
        EXPECT_EQ(answer.calls, 1) << c.name;
    }
    EXPECT_EQ(lab.JournalEntriesUnder("/api/contacts/info/").size(), 2u)
        << "the 403 was sent again once";
}

TEST_F(ContactManagerTest, StoppingDropsPendingRequestsWithoutAnAnswer) {
    lab.ArmFault(R"({"path": "/api/contacts/info/", "delayMs": 500, "times": 1})");
    Answer<ServerContactDocument> dropped;
    Connection c1 = manager.GetServerContact(L"alice", dropped.Slot());
    // Stops the manager while the first answer is still held back by the server. The manager can
    // be used again afterwards, as the second request is answered.
    manager.Stop();
    Answer<ServerContactDocument> later;
    Connection c2 = manager.GetServerContact(L"alice", later.Slot());
    EXPECT_EQ(AwaitCode(later), 200);
    // Runs the loop for longer than the 500 ms delay, so that a late answer to the dropped request
    // would have had time to arrive.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_FALSE(dropped.code.has_value());
}

TEST_F(ContactManagerTest, ContactStatusIsSetAndReadBack) {
    auto request = manager.CreateContactStatusRequest(L"bob@lab");
    std::vector<std::pair<long, ContactStatus>> gets, sets;
    Connection g = request->ConnectGetCompleted([&](const std::shared_ptr<IContactStatusRequest>& r,
                                                    long status, long, const ContactStatus& s) {
        EXPECT_EQ(r, request);
        gets.emplace_back(status, s);
    });
    Connection s = request->ConnectSetCompleted(
        [&](const std::shared_ptr<IContactStatusRequest>&, long status, long,
            const ContactStatus& v) { sets.emplace_back(status, v); });
    request->Get();
    ASSERT_TRUE(Await([&] { return gets.size() == 1; }));
    // A contact without a stored status is no error: the answer is 200 with a default status.
    EXPECT_EQ(gets[0], std::make_pair(200L, ContactStatus{}));

    request->Set({.set = true, .status = L"VIP"});
    ASSERT_TRUE(Await([&] { return sets.size() == 1; }));
    EXPECT_EQ(sets[0], std::make_pair(200L, ContactStatus{true, L"VIP"}));

    request->Get();
    request->Get();
    ASSERT_TRUE(Await([&] { return gets.size() == 2; }));
    // Leaves time for a second answer, which would make the count 3.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(gets.size(), 2u) << "a get in flight is not sent twice";
    EXPECT_EQ(gets[1], std::make_pair(200L, ContactStatus{true, L"VIP"}));
    const auto posts = lab.JournalEntriesUnder("/api/contacts/update/");
    // Reads and writes go to the same path: the first get, the set, and one request for the two
    // gets in a row. The entry at index 1 is therefore the set.
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[1].body, mdl::contact::ContactStatusToXml({true, L"VIP"}));

    lab.ArmFault(R"({"path": "/api/contacts/update/", "status": 404, "times": 1})");
    request->Get();
    ASSERT_TRUE(Await([&] { return gets.size() == 3; }));
    EXPECT_EQ(gets[2], std::make_pair(404L, ContactStatus{true, L"VIP"}))
        << "a failed read reports the last status set";
}

TEST_F(ContactManagerTest, BuddyListAddsTestsAndRemoves) {
    std::vector<long> codes;
    // Used for all the operations below, so each answer is also checked to come without a
    // document.
    auto slot = [&](long code, std::shared_ptr<DocumentObject> document) {
        EXPECT_EQ(document, nullptr);
        codes.push_back(code);
    };
    // An empty id is turned down at once with a connection that is not connected. The five journal
    // entries counted at the end confirm that no request was sent for it.
    EXPECT_FALSE(manager.AddToBuddylist(L"", slot).connected());

    const std::wstring bob = L"bob@" + orlisk::Utf8ToWideString(lab.Domain());
    const auto step = [&](auto operation, long expected) {
        const std::size_t before = codes.size();
        // The connection lasts for one step, so a slot from an earlier step cannot add a second
        // code to the list.
        Connection c = (manager.*operation)(bob, slot);
        ASSERT_TRUE(Await([&] { return codes.size() == before + 1; }));
        EXPECT_EQ(codes.back(), expected);
    };
    using M = mdl::contact::ContactManager;
    // The lab's seed holds its colleagues in every user's list.
    step(&M::IsInBuddylist, 200);
    // The steps build on each other: bob is in the list at first, is gone after the removal (404),
    // and is back after the add, which the `inlist` flag below relies on.
    step(&M::RemoveFromBuddylist, 200);
    step(&M::IsInBuddylist, 404);
    step(&M::AddToBuddylist, 200);
    step(&M::IsInBuddylist, 200);

    Answer<ServerContactDocument> info;
    Connection c = manager.GetServerContact(bob, info.Slot());
    ASSERT_EQ(AwaitCode(info), 200);
    EXPECT_TRUE(info.document->inlist);

    const auto sent = lab.JournalEntriesUnder("/api/buddy_list/");
    ASSERT_EQ(sent.size(), 5u);
    // Index 3 is the add: it follows the test, the removal and the second test. The contact is
    // named by the path alone, with "@" escaped as %40, and the body is empty.
    EXPECT_EQ(sent[3].method, "POST");
    EXPECT_EQ(sent[3].path, Base("buddy_list") + "alice/bob%40" + lab.Domain());
    EXPECT_EQ(sent[3].query, "t=CT");
    EXPECT_EQ(sent[3].headers.at("content-type"), "application/xml");
    EXPECT_EQ(sent[3].body, "");
}

}  // namespace
