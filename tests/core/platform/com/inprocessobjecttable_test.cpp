/*
 * Checks the object table that works inside one process, and the map from item names to bus
 * addresses. An object is registered under a name, found by that name and revoked by the cookie
 * that registering gave out; names are compared exactly in both places.
 */
#include "platform/com/inprocessobjecttable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/com/itemnamemap.h"
#include "support/scriptedappremote.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

com::ComPtr<com::IUnknown> NewRemote() {
    return com::ComPtr<com::IUnknown>(
        static_cast<com::IAppRemote*>(new testsupport::ScriptedAppRemote()));
}

TEST(InProcessObjectTableTest, PublishesFindsAndRevokes) {
    com::InProcessObjectTable table;
    const auto remote = NewRemote();
    std::uint32_t cookie = 0;
    ASSERT_EQ(table.Register(com::kAppRemoteItemName, remote.Get(), &cookie), com::S_OK);
    // The cookie started at zero, so this shows that Register wrote one.
    EXPECT_NE(cookie, 0u);

    std::vector<std::wstring> names;
    ASSERT_EQ(table.Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, ElementsAre(com::kAppRemoteItemName));
    com::ComPtr<com::IUnknown> found;
    ASSERT_EQ(table.GetObject(com::kAppRemoteItemName, &found), com::S_OK);
    // The very pointer that was registered comes back, with no proxy in between.
    EXPECT_EQ(found.Get(), remote.Get());

    EXPECT_EQ(table.Revoke(cookie), com::S_OK);
    // A cookie is good for one revocation; used again, it is an invalid argument.
    EXPECT_EQ(table.Revoke(cookie), com::E_INVALIDARG);
    EXPECT_EQ(table.GetObject(com::kAppRemoteItemName, &found), com::MK_E_UNAVAILABLE);
    // The pointer still held the object from the earlier lookup; a failed lookup leaves it empty,
    // not stale.
    EXPECT_FALSE(found);
    ASSERT_EQ(table.Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, IsEmpty());
}

TEST(InProcessObjectTableTest, NamesMatchExactlyIncludingCase) {
    com::InProcessObjectTable table;
    std::uint32_t cookie = 0;
    ASSERT_EQ(table.Register(com::kAppRemoteItemName, NewRemote().Get(), &cookie), com::S_OK);
    com::ComPtr<com::IUnknown> found;
    // The published name in other letter case is a different name.
    EXPECT_EQ(table.GetObject(L"OrliskDialcraft-{4D2A4A16-C36E-42C4-8B2E-332ECD75DC35}", &found),
              com::MK_E_UNAVAILABLE);
    // A null object is refused, here even under a name already in use.
    EXPECT_EQ(table.Register(com::kAppRemoteItemName, nullptr, &cookie), com::E_POINTER);
}

TEST(ItemNameMapTest, MapsTheTwoContractNamesOnly) {
    const auto remote = com::BusAddressOf(com::kAppRemoteItemName);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->busName, "org.dialcraft.Dialcraft");
    EXPECT_EQ(remote->objectPath, "/org/dialcraft/AppRemote");
    const auto lookup = com::BusAddressOf(com::kOutlookLookupItemName);
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->busName, "org.dialcraft.Lumbrix");
    EXPECT_EQ(lookup->objectPath, "/org/dialcraft/Lumbrix/OutlookLookup");
    // In small letters throughout, the name has no address: the map neither ignores case nor falls
    // back to a default.
    EXPECT_FALSE(com::BusAddressOf(L"orliskdialcraft-{4d2a4a16-c36e-42c4-8b2e-332ecd75dc35}"));
}

}  // namespace
