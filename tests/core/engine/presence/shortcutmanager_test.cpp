/*
 * Drives a ShortcutManager against an HTTP lab and checks both what its callers receive and what
 * the lab's journal shows was sent. SignIn builds and starts a manager over settings that outlive
 * it, so a test can sign in twice and see what the first manager left behind. Starting sends a
 * list request, and its answer decides whether the server or the local store is used; a test
 * therefore switches the service or arms a fault before it starts the manager. Results arrive
 * later through a Result slot, so tests wait on a condition before they check values, the cache or
 * the journal.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/account/accountapiaccess.h"
#include "engine/presence/shortcut.h"
#include "engine/presence/shortcutmanager.h"
#include "presencelab.h"

namespace {

using namespace std::chrono_literals;
using mdl::presence::IShortcut;
using mdl::presence::IShortcutManager;
using mdl::presence::Shortcut;
using mdl::presence::ShortcutManager;

constexpr int kShortcutTicketArea = 3;
constexpr const wchar_t* kKey = ShortcutManager::kSettingKey;

// Collects one asynchronous answer. The status is optional so that a wait can tell "no answer yet"
// from status 0, which is what a dropped connection reports.
template <typename Value>
struct Result {
    std::optional<long> status;
    Value value{};
    int calls = 0;

    // The slot keeps a raw pointer to this Result, so the Result must outlive the connection. The
    // tests declare the Result first and the connection after it, and reverse destruction order
    // then disconnects before the Result goes away.
    std::function<void(long, Value)> Slot() {
        return [this](long s, Value v) {
            status = s;
            value = std::move(v);
            ++calls;
        };
    }
};
using One = Result<IShortcutManager::ShortcutPtr>;
using All = Result<IShortcutManager::ShortcutList>;

// The shortcut has its id before any request is made, which lets a test compute the request path,
// and arm a fault on it, ahead of the call.
std::shared_ptr<Shortcut> Named(const std::wstring& name) {
    auto s = Shortcut::Create();
    s->SetName(name);
    s->SetActivityId(L"lunch");
    s->SetDurationType(mdl::presence::MINUTES);
    s->SetDurationMinutes(30);
    s->SetImageId(L"ic_shortcut_pizza");
    return s;
}

std::vector<std::wstring> Names(const IShortcutManager::ShortcutList& list) {
    std::vector<std::wstring> names;
    for (const auto& s : list) names.push_back(s->GetName());
    return names;
}

// alice's shortcut manager against the lab's shortcut service, with a CONTACT ticket.
struct ShortcutManagerTest : ::testing::Test, testsupport::PresenceLab {
    std::shared_ptr<mdl::AccountApiAccess> access =
        std::make_shared<mdl::AccountApiAccess>(account);
    std::unique_ptr<ShortcutManager> manager;

    // PresenceLab is a base, so its account, http, settings and tickets exist before the members
    // that use them and outlive the manager. The "CT" given here is the ticket that shows up as
    // t=CT in the expected requests.
    ShortcutManagerTest() : PresenceLab(kShortcutTicketArea, "CONTACT", "CT") { Provision(""); }
    ~ShortcutManagerTest() override {
        if (manager) manager->ForceStop();
    }

    // A new manager, as a new sign-in makes one, started and settled.
    ShortcutManager& SignIn() {
        // The old manager is stopped before the new one replaces it, so two managers don't work on
        // the same settings at once.
        if (manager) manager->ForceStop();
        manager = std::make_unique<ShortcutManager>(&settings, http, access, &tickets);
        // The journal may already hold entries from an earlier sign-in, so the count is taken
        // before Start and the wait is for growth, not for a non-empty journal.
        const std::size_t before = lab.JournalEntriesUnder(kPath).size();
        manager->Start();
        EXPECT_TRUE(Await([&] { return lab.JournalEntriesUnder(kPath).size() > before; }));
        // A journal entry only proves that the request arrived. The version leaves UNKNOWN once
        // the answer has been handled, and only then does the manager know which store to use. A
        // test whose first fetch fails can't use SignIn, because this wait would fail.
        EXPECT_TRUE(Await(
            [&] { return manager->GetVersion() != mdl::presence::SHORTCUT_VERSION_UNKNOWN; }));
        return *manager;
    }
    void Service(bool on) {
        lab.Admin("PUT", "/_admin/shortcut-service",
                  on ? R"({"enabled": true})" : R"({"enabled": false})");
    }
    template <typename R>
    long AwaitStatus(R& result) {
        EXPECT_TRUE(Await([&] { return result.status.has_value(); }));
        // If the wait ran out, -1 is returned, which matches no expected status, so the caller's
        // comparison fails instead of reading an empty optional.
        return result.status.value_or(-1);
    }
    // Each request is shortened to method, path after kPath, and query. The list request for the
    // user becomes "GET ?t=CT", and one for a single shortcut becomes "POST /<id>?t=CT".
    std::vector<std::string> Requests() const {
        std::vector<std::string> requests;
        for (const auto& e : lab.JournalEntriesUnder(kPath))
            requests.push_back(e.method + " " + e.path.substr(std::string(kPath).size()) + "?" +
                               e.query);
        return requests;
    }
    std::wstring Stored() const { return settings.GetString(kKey, L"(none)"); }
    static std::string Id(const std::shared_ptr<IShortcut>& s) {
        return orlisk::ToNarrowString(s->GetId());
    }

    static constexpr const char* kPath = "/api/presence/shortcut/lab.dialcraft.test/alice";
};

TEST_F(ShortcutManagerTest, TheServersShortcutsAreCreatedChangedReadListedAndDeleted) {
    ShortcutManager& m = SignIn();
    EXPECT_EQ(m.GetVersion(), mdl::presence::SHORTCUT_VERSION_2);
    EXPECT_EQ(Stored(), L"") << "nothing was kept locally";

    const auto lunch = Named(L"Lunch");
    One created;
    auto c1 = m.CreateShortcut(lunch, created.Slot());
    EXPECT_EQ(AwaitStatus(created), 201) << "any 2xx is success";
    ASSERT_TRUE(created.value);
    // These are shared pointers, so the comparison is by object, not by content: the delivered
    // shortcut must be a different object with the same id. The cache check two lines down
    // likewise demands the very object that was delivered.
    EXPECT_NE(created.value, lunch) << "the cache holds the server's copy";
    EXPECT_EQ(created.value->GetId(), lunch->GetId());
    EXPECT_EQ(m.GetCachedShortcuts(), IShortcutManager::ShortcutList{created.value});

    // A copy keeps the id, so the PUT goes to the same path, and it leaves lunch unchanged for the
    // comparison with the POST body at the end.
    auto changed = std::make_shared<Shortcut>(*lunch);
    changed->SetName(L"Long lunch");
    changed->SetDiversionMode(mdl::presence::DIVERSION_OVERRIDE);
    changed->SetDiversionNumber(L"+4611001");
    One updated;
    auto c2 = m.UpdateShortcut(changed, updated.Slot());
    EXPECT_EQ(AwaitStatus(updated), 200);
    ASSERT_EQ(m.GetCachedShortcuts().size(), 1u);
    EXPECT_EQ(m.GetCachedShortcuts().front()->GetName(), L"Long lunch");
    EXPECT_EQ(m.GetCachedShortcuts().front()->GetDiversionNumber(), L"+4611001");

    One read;
    auto c3 = m.GetShortcut(lunch->GetId(), read.Slot());
    EXPECT_EQ(AwaitStatus(read), 200);
    EXPECT_EQ(read.value->GetDiversionMode(), mdl::presence::DIVERSION_OVERRIDE);

    All listed;
    auto c4 = m.GetShortcuts(listed.Slot());
    EXPECT_EQ(AwaitStatus(listed), 200);
    EXPECT_EQ(Names(listed.value), std::vector<std::wstring>{L"Long lunch"});

    One removed;
    auto c5 = m.DeleteShortcut(lunch->GetId(), removed.Slot());
    EXPECT_EQ(AwaitStatus(removed), 204);
    EXPECT_EQ(removed.value, nullptr);
    EXPECT_TRUE(m.GetCachedShortcuts().empty());

    const std::string one = "/" + Id(lunch) + "?t=CT";
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET ?t=CT", "POST " + one, "PUT " + one,
                                                    "GET " + one, "GET ?t=CT", "DELETE " + one}));
    // Entry 0 is the list request sent by the start, so the POST is entry 1 and the PUT entry 2.
    const auto entries = lab.JournalEntriesUnder(kPath);
    EXPECT_EQ(entries[1].headers.at("accept"), "application/xml; charset=utf-8");
    EXPECT_EQ(entries[1].headers.at("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(entries[1].body, ShortcutManager::ToXmlDocument(lunch));
    EXPECT_EQ(entries[2].body, ShortcutManager::ToXmlDocument(changed));
}

TEST_F(ShortcutManagerTest, WithoutTheServiceShortcutsStayLocalAndMoveOnceItAppears) {
    Service(false);
    ShortcutManager& local = SignIn();
    EXPECT_EQ(local.GetVersion(), mdl::presence::SHORTCUT_VERSION_1);

    // Local results come from a 10 ms timer, never inside the call.
    One first;
    auto c1 = local.CreateShortcut(Named(L"Pizza"), first.Slot());
    EXPECT_FALSE(first.status);
    loop.AdvanceBy(9ms);
    EXPECT_FALSE(first.status);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(first.status, 200);
    One second;
    auto c2 = local.CreateShortcut(Named(L"Coffee"), second.Slot());
    EXPECT_EQ(AwaitStatus(second), 200);
    All listed;
    auto c3 = local.GetShortcuts(listed.Slot());
    EXPECT_EQ(AwaitStatus(listed), 200);
    EXPECT_EQ(Names(listed.value), (std::vector<std::wstring>{L"Pizza", L"Coffee"}))
        << "the local store keeps the order of creation";
    EXPECT_EQ(Requests(), std::vector<std::string>{"GET ?t=CT"}) << "only the start asked";

    // Clearing the journal makes the requests below those of the second sign-in alone.
    lab.ClearJournal();
    Service(true);
    ShortcutManager& server = SignIn();
    EXPECT_EQ(server.GetVersion(), mdl::presence::SHORTCUT_VERSION_2);
    // The version is known after the first answer, while the moves are still under way, so the
    // test has to wait for them: one list request, a POST for each of the two local shortcuts in
    // creation order, then a second list request.
    ASSERT_TRUE(Await([&] { return Requests().size() >= 4; }));
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"GET ?t=CT", "POST /" + Id(first.value) + "?t=CT",
                                        "POST /" + Id(second.value) + "?t=CT", "GET ?t=CT"}));
    // An emptied local store is still written as its root element, so the key isn't removed after
    // the move.
    EXPECT_TRUE(Await([&] { return Stored() == L"<ss></ss>"; })) << Stored();
    EXPECT_TRUE(Await([&] { return server.GetCachedShortcuts().size() == 2; }));
    // Pizza was created first, yet Coffee comes first here: the order of creation holds for the
    // local store and is not carried over to the server's list.
    EXPECT_EQ(Names(server.GetCachedShortcuts()), (std::vector<std::wstring>{L"Coffee", L"Pizza"}));
}

TEST_F(ShortcutManagerTest, AShortcutWhoseMoveFailsStaysLocalForTheNextStart) {
    Service(false);
    ShortcutManager& local = SignIn();
    One a, b;
    auto c1 = local.CreateShortcut(Named(L"A"), a.Slot());
    auto c2 = local.CreateShortcut(Named(L"B"), b.Slot());
    ASSERT_TRUE(Await([&] { return a.status && b.status; }));

    Service(true);
    // The fault names B's own path, so it hits B whichever shortcut is moved first. It fires once
    // and leaves A's POST and both list requests alone.
    lab.ArmFault(R"({"path": ")" + std::string(kPath) + "/" + Id(b.value) +
                 R"(", "method": "POST", "status": 500, "times": 1})");
    SignIn();
    ASSERT_TRUE(Await([&] { return lab.JournalEntriesUnder(kPath).size() >= 4; }));
    // The store is rewritten only after A's answer is handled, so A's disappearance is awaited. B
    // is looked for afterwards, when its failed POST has already been sent.
    ASSERT_TRUE(Await([&] { return Stored().find(L"<n>A</n>") == std::wstring::npos; }));
    EXPECT_NE(Stored().find(L"<n>B</n>"), std::wstring::npos) << Stored();
}

TEST_F(ShortcutManagerTest, AStartOnALocalStoreNeverEmptiesTheWorkingCopy) {
    Service(false);
    ShortcutManager& m = SignIn();
    One a;
    auto c1 = m.CreateShortcut(Named(L"A"), a.Slot());
    ASSERT_EQ(AwaitStatus(a), 200);

    // A later start of the same manager asks the server again, which fails again.
    lab.ArmFault(R"({"path": ")" + std::string(kPath) + R"(", "status": 500, "times": 1})");
    // The same manager is stopped and started, unlike in SignIn, so its version and cache from the
    // first run are still in play when the list request fails.
    m.Stop();
    const std::size_t before = lab.JournalEntriesUnder(kPath).size();
    m.Start();
    ASSERT_TRUE(Await([&] { return lab.JournalEntriesUnder(kPath).size() > before; }));
    loop.AdvanceBy(100ms);
    // The predicate is never true, so the loop runs for the whole 300 ms and gives the failed
    // answer time to do any harm before the cache is checked.
    loop.RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(m.GetCachedShortcuts().size(), 1u);

    One b;
    auto c2 = m.CreateShortcut(Named(L"B"), b.Slot());
    ASSERT_EQ(AwaitStatus(b), 200);
    All listed;
    auto c3 = m.GetShortcuts(listed.Slot());
    ASSERT_EQ(AwaitStatus(listed), 200);
    // Listing both names shows that A is still in the store itself and that the next write added
    // to it instead of starting from an empty list.
    EXPECT_EQ(Names(listed.value), (std::vector<std::wstring>{L"A", L"B"}));
}

TEST_F(ShortcutManagerTest, AFailedFirstFetchLeavesTheStoreUnknownUntilTheNextOne) {
    lab.ArmFault(R"({"path": ")" + std::string(kPath) + R"(", "status": 503, "times": 1})");
    // Built by hand because SignIn expects the version to become known, and here the 503 must
    // leave it UNKNOWN.
    manager = std::make_unique<ShortcutManager>(&settings, http, access, &tickets);
    manager->Start();
    ASSERT_TRUE(Await([&] { return !lab.JournalEntriesUnder(kPath).empty(); }));
    loop.RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(manager->GetVersion(), mdl::presence::SHORTCUT_VERSION_UNKNOWN);
    All listed;
    // With the store still unknown, this call has to ask the server first. The fault is used up by
    // then, so the answer is 200 and settles the version as well.
    auto c = manager->GetShortcuts(listed.Slot());
    EXPECT_EQ(AwaitStatus(listed), 200);
    EXPECT_EQ(manager->GetVersion(), mdl::presence::SHORTCUT_VERSION_2);
}

// A 404 means the server no longer has the shortcut, so it is dropped just as after a 204. After
// 403, 500 or a lost connection (status 0) the server may still hold it, so it stays cached.
TEST_F(ShortcutManagerTest, ADeleteDropsTheCachedShortcutOnlyWhenTheServerLetItGo) {
    struct Case {
        const char* fault;  // empty: the lab's own answer
        long status;
        bool dropped;
    };
    const Case cases[] = {{"", 204, true},
                          {R"("status": 404)", 404, true},
                          {R"("status": 403)", 403, false},
                          {R"("status": 500)", 500, false},
                          {R"("drop": true)", 0, false}};
    ShortcutManager& m = SignIn();
    for (const Case& c : cases) {
        One created;
        auto c1 = m.CreateShortcut(Named(L"X"), created.Slot());
        ASSERT_EQ(AwaitStatus(created), 201);
        const std::wstring id = created.value->GetId();
        // For every try: the request layer sends a 403 again, the HTTP layer a dropped one.
        lab.Admin("DELETE", "/_admin/faults");
        if (*c.fault)
            lab.ArmFault(R"({"path": ")" + std::string(kPath) + "/" + Id(created.value) +
                         R"(", "method": "DELETE", )" + c.fault + "}");
        One removed;
        auto c2 = m.DeleteShortcut(id, removed.Slot());
        EXPECT_EQ(AwaitStatus(removed), c.status) << c.fault;
        const auto& cache = m.GetCachedShortcuts();
        // Looked up by id because shortcuts kept by earlier cases stay in the cache under the same
        // name "X"; a size check would count them too.
        const bool kept = std::any_of(cache.begin(), cache.end(),
                                      [&id](const auto& s) { return s->GetId() == id; });
        EXPECT_EQ(kept, !c.dropped) << c.fault;
    }
}

// An empty or cut body under status 200 still delivers 200, but with a null shortcut. Callers
// therefore can't take a 2xx status as proof that there is a shortcut to use.
TEST_F(ShortcutManagerTest, FailedAndEmptyAnswersDeliverNoShortcutAndLeaveTheCache) {
    struct Case {
        const char* fault;
        long status;
    };
    const Case cases[] = {{R"("status": 500, "body": "down")", 500},
                          {R"("status": 200, "body": "")", 200},
                          {R"("status": 200, "body": "<presenceShortcut id='x'><name>cut")", 200}};
    ShortcutManager& m = SignIn();
    for (const Case& c : cases) {
        const auto shortcut = Named(L"Y");
        lab.ArmFault(R"({"path": ")" + std::string(kPath) + "/" + Id(shortcut) +
                     R"(", "method": "POST", "times": 1, )" + c.fault + "}");
        One created;
        auto c1 = m.CreateShortcut(shortcut, created.Slot());
        EXPECT_EQ(AwaitStatus(created), c.status) << c.fault;
        EXPECT_EQ(created.value, nullptr) << c.fault;
        EXPECT_TRUE(m.GetCachedShortcuts().empty()) << c.fault;
    }
}

TEST_F(ShortcutManagerTest, EveryPathSegmentIsEscaped) {
    // The user id holds a space, a slash, a question mark, an equals sign and a plus. Left
    // unescaped, the slash would add a path segment and the question mark would begin the query.
    account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><user-id>al ice/x?t=1+2</user-id></user-settings>"
        "<sip-server-settings><domain>lab.dialcraft.test</domain></sip-server-settings>"
        "</user-info>"));
    manager = std::make_unique<ShortcutManager>(&settings, http, access, &tickets);
    manager->Start();
    One read;
    auto c = manager->GetShortcut(L"../a&b", read.Slot());
    EXPECT_EQ(AwaitStatus(read), 404) << "no such user";
    std::vector<std::string> sent;
    // The journal is read from the shorter prefix because this user's path is not under kPath,
    // which is alice's.
    for (const auto& e : lab.JournalEntriesUnder("/api/presence/shortcut/"))
        sent.push_back(e.method + " " + e.path + "?" + e.query);
    const std::string user = "/api/presence/shortcut/lab.dialcraft.test/al%20ice%2Fx%3Ft%3D1%2B2";
    EXPECT_EQ(sent, (std::vector<std::string>{"GET " + user + "?t=CT",
                                              "GET " + user + "/..%2Fa%26b?t=CT"}));
}

TEST_F(ShortcutManagerTest, AResultWhoseConnectionWasDroppedStillUpdatesTheCache) {
    ShortcutManager& m = SignIn();
    One ignored;
    // The returned connection is discarded, so it is gone at the end of this statement, before the
    // answer can arrive. The request itself goes on: the cache gains Z while the slot is not
    // called.
    m.CreateShortcut(Named(L"Z"), ignored.Slot());
    ASSERT_TRUE(Await([&] { return m.GetCachedShortcuts().size() == 1; }));
    EXPECT_EQ(ignored.calls, 0);
}

}  // namespace
