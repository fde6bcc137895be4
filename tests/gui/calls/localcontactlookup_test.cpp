/*
 * Drives a queue of contact lookups by phone number on virtual time, against a scripted store that
 * answers only when a test tells it to. A request enters the lookup object, which asks the store
 * for one number after a 10 ms delay; the number appears in `asked`. The test then raises the
 * store's success or failure signal, and a row that hears of a contact adds a line to `told`.
 * Virtual time has to be advanced before each check of `asked`, because a request alone starts
 * nothing.
 */
#include "calls/localcontactlookup.h"

#include <gtest/gtest.h>

#include <boost/signals2/signal.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "scriptedcontactsearch.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

using testsupport::ScriptedContactSearch;

mdl::ContactInfo Named(const wchar_t* name) {
    mdl::ContactInfo info;
    info.fullName = name;
    return info;
}

// The lookup owns the scripted search, and the fixture keeps a raw pointer to it for raising
// answers. Members are destroyed in reverse order, so the lookup goes first, while the loop and
// the vectors that it and its slots use still exist.
struct LocalContactLookupTest : ::testing::Test {
    LocalContactLookupTest() {
        auto owned = std::make_unique<ScriptedContactSearch>(asked);
        search = owned.get();
        lookup = std::make_unique<gui::LocalContactLookup>(std::move(owned));
    }

    // Asks for `number`; the row's results land in `told` as "number=name".
    boost::signals2::connection Request(const std::wstring& number) {
        return lookup->RequestLocalLookup(
            number, [this](const std::wstring& n, unsigned, const mdl::IContactSearch::Results& r) {
                // Reads the first result without checking for one, so an empty result set must
                // never reach this slot.
                told.push_back(n + L"=" + r.begin()->second.fullName);
            });
    }
    void Answer(const std::wstring& echoed, const wchar_t* name) {
        mdl::IContactSearch::Results results;
        // A null name gives an empty result set. Otherwise there are two contacts: for Ann the
        // keys are "kAnn" and "z". As "kAnn" differs from "Ann", a check of the cached key can
        // tell the store's key from the contact's name.
        if (name) results = {{std::wstring(L"k") + name, Named(name)}, {L"z", Named(L"later")}};
        search->success(echoed, static_cast<unsigned>(results.size()), results);
    }

    testsupport::VirtualEventLoop loop;
    std::vector<std::wstring> asked;
    std::vector<std::wstring> told;
    ScriptedContactSearch* search = nullptr;
    std::unique_ptr<gui::LocalContactLookup> lookup;
};

TEST_F(LocalContactLookupTest, LooksNumbersUpOneAtATimeInRequestOrder) {
    auto a = Request(L"1001");
    auto b = Request(L"1002");
    // Nine of the ten milliseconds pass with nothing asked, and the next one starts the lookup,
    // which pins the delay at exactly 10 ms.
    loop.AdvanceBy(9ms);
    EXPECT_TRUE(asked.empty());
    loop.AdvanceBy(1ms);
    EXPECT_EQ(asked, std::vector<std::wstring>{L"1001"});
    loop.AdvanceBy(1s);
    EXPECT_EQ(asked.size(), 1u);  // the next waits for the answer
    Answer(L"1001", L"Ann");
    loop.AdvanceBy(10ms);
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"1001", L"1002"}));
    Answer(L"1002", L"Bob");
    EXPECT_EQ(told, (std::vector<std::wstring>{L"1001=Ann", L"1002=Bob"}));
    // The first contact found is cached, keyed by its name, so a new row needs no lookup.
    const auto cached = lookup->FindCachedContact(L"1001");
    // An assertion rather than an expectation, since the next line dereferences the first entry.
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached.begin()->first, L"Ann");
    EXPECT_TRUE(lookup->FindCachedContact(L"1003").empty());
}

// Each case asks for a number, gets one answer and then asks for 2000: that lookup must start,
// whatever the first answer was.
TEST_F(LocalContactLookupTest, EveryAnswerSettlesTheLookupUnderWay) {
    struct Case {
        const char* name;
        std::wstring number;
        std::wstring echoed;  // empty with `failed`: the store's answer to a number it dropped
        // Null stands for an answer without contacts; a case with `failed` set doesn't use it.
        const wchar_t* found;
        bool failed;
        bool cached;
    };
    const Case cases[] = {
        {"Found", L"+49 (30) 1234", L"+49301234", L"Cy", false, true},
        {"EchoStripsEverything", L"555-0100", L"", L"Di", false, true},
        {"NothingFound", L"1234", L"1234", nullptr, false, false},
        {"Failure", L"4321", L"4321", nullptr, true, false},
        {"FailureWithEmptyNumber", L"4444", L"", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so both records start empty. The cache is not cleared,
        // which is why each case has a number of its own.
        asked.clear();
        told.clear();
        auto row = Request(c.number);
        loop.AdvanceBy(10ms);
        ASSERT_EQ(asked, std::vector<std::wstring>{c.number});
        if (c.failed)
            search->failure(c.echoed, L"store error", 5);
        else
            Answer(c.echoed, c.found);
        EXPECT_EQ(lookup->FindCachedContact(c.number).size(), c.cached ? 1u : 0u);
        EXPECT_EQ(told.size(), c.cached ? 1u : 0u);
        if (c.cached) {
            EXPECT_EQ(told[0], c.number + L"=" + c.found);
        }
        auto next = Request(L"2000");
        loop.AdvanceBy(10ms);
        EXPECT_EQ(asked, (std::vector<std::wstring>{c.number, L"2000"}));
        // Settles 2000 without a contact, so the next case begins with nothing under way and can
        // ask for 2000 again.
        Answer(L"2000", nullptr);
    }
}

TEST_F(LocalContactLookupTest, NumbersWithoutDialCharactersAreNeverLookedUp) {
    for (const wchar_t* number : {L"anonymous", L"", L"+", L"sip:bob@example.org"}) {
        EXPECT_FALSE(Request(number).connected());
    }
    // Only 1001 is asked after a single delay, so none of the refused numbers took a place in the
    // queue ahead of it.
    auto row = Request(L"1001");
    loop.AdvanceBy(10ms);
    EXPECT_EQ(asked, std::vector<std::wstring>{L"1001"});
}

TEST_F(LocalContactLookupTest, FailureDropsOnlyTheLookupUnderWay) {
    auto a = Request(L"1001");
    auto b = Request(L"1002");
    auto c = Request(L"1003");
    loop.AdvanceBy(10ms);
    // The failure names no number, so it can only be matched to the lookup under way, 1001. The
    // two numbers behind it keep their places and are asked in turn.
    search->failure(L"", L"", 0);
    loop.AdvanceBy(10ms);
    Answer(L"1002", L"Bob");
    loop.AdvanceBy(10ms);
    Answer(L"1003", L"Cat");
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"1001", L"1002", L"1003"}));
    EXPECT_EQ(told, (std::vector<std::wstring>{L"1002=Bob", L"1003=Cat"}));
}

TEST_F(LocalContactLookupTest, UnansweredLookupIsDroppedAfterTenSeconds) {
    auto a = Request(L"1001");
    auto b = Request(L"1002");
    loop.AdvanceBy(10ms);
    // The limit counts from the moment the store was asked: at 9999 ms 1001 still blocks the
    // queue, at 10000 ms it is dropped, and 1002 starts after the usual 10 ms more.
    loop.AdvanceBy(9999ms);
    EXPECT_EQ(asked, std::vector<std::wstring>{L"1001"});
    loop.AdvanceBy(1ms);
    loop.AdvanceBy(10ms);
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"1001", L"1002"}));
    Answer(L"1002", L"Bob");
    // A late answer with nothing under way is nobody's.
    Answer(L"1001", L"Ann");
    EXPECT_EQ(told, std::vector<std::wstring>{L"1002=Bob"});
    EXPECT_TRUE(lookup->FindCachedContact(L"1001").empty());
}

TEST_F(LocalContactLookupTest, RepeatedRequestsShareOneLookupAndTellTheLatestRow) {
    auto first = Request(L"1001");
    auto other = Request(L"1002");
    auto second = Request(L"1001");
    loop.AdvanceBy(10ms);
    // Asked again while under way and alone in the queue: still one lookup.
    auto third = Request(L"1001");
    // One second is far longer than the start delay but short of the ten-second limit, so a second
    // lookup of 1001 would show up here.
    loop.AdvanceBy(1s);
    EXPECT_EQ(asked, std::vector<std::wstring>{L"1001"});
    Answer(L"1001", L"Ann");
    loop.AdvanceBy(10ms);
    EXPECT_EQ(told, std::vector<std::wstring>{L"1001=Ann"});
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"1001", L"1002"}));
    // A row that went away is not told.
    other.disconnect();
    Answer(L"1002", L"Bob");
    EXPECT_EQ(told, std::vector<std::wstring>{L"1001=Ann"});
    // Disconnecting a row stops only the telling; the answer is cached all the same.
    EXPECT_FALSE(lookup->FindCachedContact(L"1002").empty());
}

}  // namespace
