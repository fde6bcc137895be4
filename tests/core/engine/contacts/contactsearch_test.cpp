/*
 * Drives mdl::ContactSearch, and mdl::ContactNumberSearch on top of it, over a scripted contact
 * store. A test shares the store's State with the store that the search owns, so it can read which
 * lookups arrived and deliver an answer by hand. An answer travels from the store through the
 * search's signal into a slot, which copies it into a list of Answer for the checks. The remaining
 * tests cover the source's on/off switch, a search built without a store, and a store that is
 * unavailable.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/contacts/contactnumbersearch.h"
#include "engine/contacts/contactsearch.h"
#include "support/scriptedcontactstore.h"

namespace {

using StoreContact = mdl::store::Contact;

using ScriptedStore = testsupport::ScriptedContactStore;

StoreContact Named(const std::wstring& id, const std::wstring& given) {
    StoreContact contact;
    contact.id = id;
    contact.givenName = given;
    return contact;
}

// A copy of one signal's arguments, kept so that they can be compared after the emission has
// returned.
struct Answer {
    std::wstring query;
    std::uint32_t count = 0;
    std::vector<std::pair<std::wstring, std::wstring>> entries;  // id, given name
};

// The member order matters: the state exists before the search that is built on it, and onResult
// comes last so that it disconnects before answers, which its slot writes to, is destroyed.
struct ContactSearchTest : ::testing::Test {
    std::shared_ptr<ScriptedStore::State> store = std::make_shared<ScriptedStore::State>();
    mdl::ContactSearch search{std::make_unique<ScriptedStore>(store)};
    std::vector<Answer> answers;
    boost::signals2::scoped_connection onResult = search.ConnectLookupResult(
        [this](const std::wstring& query, std::uint32_t count, const auto& results) {
            Answer answer{query, count, {}};
            for (const auto& [id, info] : results) answer.entries.emplace_back(id, info.givenName);
            answers.push_back(answer);
        });
};

TEST_F(ContactSearchTest, AnswersAreKeyedByEntryId) {
    struct Case {
        const char* name;
        std::vector<StoreContact> results;
        std::uint32_t count;
        std::vector<std::pair<std::wstring, std::wstring>> entries;
    };
    // The count is not simply the number of entries. In the last case three records arrive, e1, e2
    // and e1 again: the count is 3, but only two entries remain and e1 keeps Anna. A record
    // without an id is missing from both, so two records give a count of 1.
    const Case cases[] = {
        {"nothing found", {}, 0, {}},
        {"records without an id are left out",
         {Named(L"", L"Nobody"), Named(L"e1", L"Anna")},
         1,
         {{L"e1", L"Anna"}}},
        {"a repeated id keeps its first record and still counts",
         {Named(L"e1", L"Anna"), Named(L"e2", L"Bo"), Named(L"e1", L"Other")},
         3,
         {{L"e1", L"Anna"}, {L"e2", L"Bo"}}},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so an answer left from the case before would break the size
        // check.
        answers.clear();
        search.LookupByName(L"an");
        store->answer(c.results, L"an");
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].query, L"an") << c.name;
        EXPECT_EQ(answers[0].count, c.count) << c.name;
        EXPECT_EQ(answers[0].entries, c.entries) << c.name;
    }
}

TEST_F(ContactSearchTest, OnlyTheLatestLookupIsAnswered) {
    search.LookupByName(L"a");
    search.LookupByName(L"an");
    search.LookupByNumber(L"+4611");
    // Each lookup reaches the store at once and in order, without waiting for an earlier one to be
    // answered.
    EXPECT_EQ(store->lookups, (std::vector<std::wstring>{L"name:a", L"name:an", L"number:+4611"}));
    store->answer({Named(L"e1", L"Anna")}, L"+4611");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].query, L"+4611");
}

TEST_F(ContactSearchTest, SourceSwitchPassesThrough) {
    EXPECT_TRUE(search.IsSourceAvailable());
    EXPECT_EQ(search.GetSourceName(), L"Mail");
    // The return value tells whether the switch worked, not the new state: turning the source off
    // also returns true.
    EXPECT_TRUE(search.SetSourceEnabled(false));
    EXPECT_FALSE(search.IsSourceEnabled());
    EXPECT_TRUE(search.SetSourceEnabled(true));
    EXPECT_TRUE(search.IsSourceEnabled());
}

TEST(ContactSearchWithoutSource, ReadsAsAnUnavailableSourceThatIsOff) {
    // Without a store both lookups must simply return, and switching the source on reports
    // failure.
    mdl::ContactSearch search(nullptr);
    search.LookupByName(L"anna");
    search.LookupByNumber(L"+4611");
    EXPECT_FALSE(search.IsSourceAvailable());
    EXPECT_EQ(search.GetSourceName(), L"");
    EXPECT_FALSE(search.IsSourceEnabled());
    EXPECT_FALSE(search.SetSourceEnabled(true));
}

// The calls' number lookups reach the source through its search and hear its answers.
TEST(ContactNumberSearchTest, NumbersAreLookedUpInTheSourceAndAnsweredWithItsRecords) {
    // The state outlives both moves of ownership below, so the test can still reach the store
    // through it.
    auto store = std::make_shared<ScriptedStore::State>();
    mdl::ContactNumberSearch search(
        std::make_unique<mdl::ContactSearch>(std::make_unique<ScriptedStore>(store)));
    std::vector<Answer> answers;
    boost::signals2::scoped_connection onSuccess = search.ConnectLookupSuccess(
        [&](const std::wstring& number, unsigned count, const auto& results) {
            Answer answer{number, count, {}};
            for (const auto& [id, info] : results) answer.entries.emplace_back(id, info.givenName);
            answers.push_back(answer);
        });
    search.LookupNumber(L"+46 11");
    EXPECT_EQ(store->lookups, std::vector<std::wstring>{L"number:+46 11"});
    // The number went to the store with its space, and the answer names it without. The slot gets
    // the answer's spelling, not the one that was asked for.
    store->answer({Named(L"e1", L"Anna")}, L"+4611");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].query, L"+4611");
    EXPECT_EQ(answers[0].count, 1u);
    EXPECT_EQ(answers[0].entries,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"e1", L"Anna"}}));
}

TEST(ContactNumberSearchTest, AnUnavailableSourceIsNotAsked) {
    auto store = std::make_shared<ScriptedStore::State>();
    store->available = false;
    mdl::ContactNumberSearch search(
        std::make_unique<mdl::ContactSearch>(std::make_unique<ScriptedStore>(store)));
    search.LookupNumber(L"+4611");
    EXPECT_TRUE(store->lookups.empty());
}

}  // namespace
