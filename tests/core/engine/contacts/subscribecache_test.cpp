#include <chrono>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "engine/contacts/subscribecacheimpl.h"
#include "engine/core/subscribingindividualcontact.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned kSeed = 4711;

// The cache under virtual time, for an account without SIP (its contacts watch nothing). The
// delays the cache draws are predicted from a second engine with the same seed.
struct SubscribeCacheTest : ::testing::Test {
    testsupport::VirtualEventLoop loop;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    mdl::SubscribeCacheImpl cache{std::mt19937(kSeed)};
    std::mt19937 probe{kSeed};
    const sip::NameAddr alice{"\"Alice\" <sip:alice@host>"};
    const mdl::RemoteId aliceId{alice, false};

    std::chrono::milliseconds NextDelay() {
        return std::chrono::milliseconds(mdl::SubscribeCacheImpl::kKeepAliveMs +
                                         std::uniform_int_distribution<int>(
                                             0, mdl::SubscribeCacheImpl::kLargestSpreadMs)(probe));
    }
    std::shared_ptr<mdl::SubscribingIndividualContact> Get(const sip::NameAddr& nameAddr,
                                                           const mdl::RemoteId& id) {
        return cache.GetContact(account, nameAddr, id);
    }
};

TEST_F(SubscribeCacheTest, OneContactPerIdentityUntilItsKeepAliveRunsOut) {
    std::weak_ptr<mdl::SubscribingIndividualContact> kept;
    {
        const auto first = Get(alice, aliceId);
        const auto again = Get(sip::NameAddr("<sip:alice@elsewhere>"), aliceId);
        EXPECT_EQ(first, again);
        EXPECT_EQ(again->GetNameAddr().uri().host(), "host") << "the first name-address stays";
        EXPECT_NE(Get(sip::NameAddr("<sip:bob@host>"),
                      mdl::RemoteId(sip::NameAddr("<sip:bob@host>"), false)),
                  first);
        kept = first;
    }
    EXPECT_EQ(cache.GetSize(), 2u);
    NextDelay();  // the first request's timer, replaced by the second's
    const auto aliceDelay = NextDelay();
    const auto bobDelay = NextDelay();
    const auto lastExpiry = std::max(aliceDelay, bobDelay);
    ASSERT_GE(aliceDelay, 60000ms);
    ASSERT_LT(aliceDelay, 70000ms);

    loop.AdvanceBy(aliceDelay - 1ms);
    EXPECT_FALSE(kept.expired()) << "idle, kept a while for a quick return";
    loop.AdvanceBy(1ms);
    EXPECT_TRUE(kept.expired()) << "gone at the first expiry nobody else holds it";
    loop.AdvanceBy(lastExpiry - aliceDelay);
    EXPECT_EQ(cache.GetSize(), 0u) << "expired identities leave the cache";
    EXPECT_EQ(loop.ActiveTimers(), 0u);

    const auto fresh = Get(alice, aliceId);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(cache.GetSize(), 1u);
}

TEST_F(SubscribeCacheTest, ARequestRestartsTheKeepAlive) {
    std::weak_ptr<mdl::SubscribingIndividualContact> kept = Get(alice, aliceId);
    const auto firstDelay = NextDelay();
    loop.AdvanceBy(firstDelay - 1000ms);
    Get(alice, aliceId);
    const auto secondDelay = NextDelay();
    loop.AdvanceBy(1000ms);
    EXPECT_FALSE(kept.expired()) << "the first timer went with its item";
    loop.AdvanceBy(secondDelay - 1000ms - 1ms);
    EXPECT_FALSE(kept.expired());
    loop.AdvanceBy(1ms);
    EXPECT_TRUE(kept.expired());
}

TEST_F(SubscribeCacheTest, AContactInUseOutlivesItsTimers) {
    auto held = Get(alice, aliceId);
    std::chrono::milliseconds elapsed{0};
    for (int round = 0; round < 3; ++round) elapsed += NextDelay();
    loop.AdvanceBy(elapsed);
    EXPECT_EQ(Get(alice, aliceId), held) << "three expiries passed while a user held it";
    EXPECT_EQ(cache.GetSize(), 1u);
    NextDelay();  // the re-arm at the third expiry, replaced by the request's item
    const auto delay = NextDelay();
    std::weak_ptr<mdl::SubscribingIndividualContact> kept = held;
    held.reset();
    loop.AdvanceBy(delay);
    EXPECT_TRUE(kept.expired());
    EXPECT_EQ(cache.GetSize(), 0u);
}

TEST_F(SubscribeCacheTest, ContactsOutliveTheCacheWhileUsed) {
    std::shared_ptr<mdl::SubscribingIndividualContact> held;
    std::weak_ptr<mdl::SubscribingIndividualContact> idle;
    {
        mdl::SubscribeCacheImpl local{std::mt19937(kSeed)};
        held = local.GetContact(account, alice, aliceId);
        const sip::NameAddr bob("<sip:bob@host>");
        idle = local.GetContact(account, bob, mdl::RemoteId(bob, false));
    }
    EXPECT_TRUE(idle.expired());
    EXPECT_EQ(held->GetRemoteId().GetAddress(), L"alice@host");
    EXPECT_EQ(loop.ActiveTimers(), 0u) << "no timer outlives the cache";
}

}  // namespace
