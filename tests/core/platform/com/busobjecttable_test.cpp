/*
 * Plays both ends of the add-in contract over a private session bus: one object table publishes a
 * scripted object, the other looks it up and calls it through a proxy. A test that needs an object
 * publishes it first, which also starts the serving loop, and then asks for the interface it
 * wants. The calls are made on the test's thread and answered on the publishing connection's
 * thread. What is checked is the result codes, the out parameters on success and failure, and who
 * frees the memory that crosses over.
 */
#include "platform/com/busobjecttable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/com/buswire.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "support/dbussession.h"
#include "support/scriptedappremote.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The program's side publishes a scripted object on a private session bus, served on its
// connection's own thread; the test plays the add-in through a second connection.
class BusObjectTableTest : public testing::Test {
protected:
    // The loop is stopped before the members are destroyed, because its thread serves program_. A
    // test that published nothing never started it, hence the flag.
    ~BusObjectTableTest() override {
        if (published_) program_.Connection().leaveEventLoop();
    }

    // Publishes the object and serves it; the cookie revokes it.
    template <typename Remote>
    std::uint32_t Publish(const com::ComPtr<Remote>& remote) {
        // The cast settles through which interface the object is handed over: a class with several
        // interfaces has several ways to IUnknown, and the compiler would not choose between them.
        std::uint32_t cookie = 0;
        EXPECT_EQ(program_.Register(com::kAppRemoteItemName,
                                    static_cast<com::IAppRemote*>(remote.Get()), &cookie),
                  com::S_OK);
        // Serving starts once the object is registered, so a client does not meet a connection
        // that answers but has nothing to offer.
        program_.Connection().enterEventLoopAsync();
        published_ = true;
        return cookie;
    }

    // The object is fetched as IUnknown and then queried. The query's result is not checked here:
    // an interface the object lacks comes back as an empty pointer, which the caller tests.
    template <typename Interface>
    com::ComPtr<Interface> Find() {
        com::ComPtr<com::IUnknown> object;
        EXPECT_EQ(addin_.GetObject(com::kAppRemoteItemName, &object), com::S_OK);
        com::ComPtr<Interface> wanted;
        object.As(&wanted);
        return wanted;
    }

    // The order matters: the bus must run before the two connections are opened, and as members
    // are destroyed in reverse, it also outlasts them.
    testsupport::DbusSession bus_;
    com::BusObjectTable program_{sdbus::createSessionBusConnection()};
    com::BusObjectTable addin_{sdbus::createSessionBusConnection()};
    bool published_ = false;
};

TEST_F(BusObjectTableTest, NothingPublishedMeansNotRunning) {
    com::ComPtr<com::IUnknown> object;
    EXPECT_EQ(addin_.GetObject(com::kAppRemoteItemName, &object), com::MK_E_UNAVAILABLE);
    // A name outside the contract gets the same answer as a contract name that nobody has
    // published.
    EXPECT_EQ(addin_.GetObject(L"OrliskDialcraft-unknown", &object), com::MK_E_UNAVAILABLE);
    std::vector<std::wstring> names;
    ASSERT_EQ(addin_.Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, IsEmpty());
}

TEST_F(BusObjectTableTest, SignedInProgramAnswersEveryCallAndEachSideFreesItsMemory) {
    // Both ends run in this process, so a single audit sees the blocks of either side. It starts
    // before the first call that allocates.
    com::TaskAllocatorAudit audit;
    com::ComPtr<testsupport::ScriptedAppRemote> program(new testsupport::ScriptedAppRemote());
    program->SetSignedIn(true);
    // The second label has a character beyond 16 bits, so a conversion that cuts code points would
    // show when the label is compared below.
    program->SetPlaces({{L"soft", L"This computer", L"sip:alice@lab"},
                        {L"mobile", L"Mobile \U0001F4F1", L"tel:+49301234"}});
    program->SetTexts({{100, L"Click to launch %1%"}, {108, L"    using "}});
    Publish(program);

    std::vector<std::wstring> names;
    ASSERT_EQ(addin_.Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, ElementsAre(com::kAppRemoteItemName));
    auto remote = Find<com::IAppRemote>();
    ASSERT_TRUE(remote);
    com::tagStatus status = com::SignedOut;
    EXPECT_EQ(remote->GetStatus(&status), com::S_OK);
    EXPECT_EQ(status, com::SignedIn);
    EXPECT_EQ(remote->PlaceCall(L"+49 30 \u00fc1234"), com::S_OK);
    EXPECT_EQ(remote->PlaceCallUsingAnswerPlace(L"200", L"mobile"), com::S_OK);
    EXPECT_EQ(remote->PlaceCall(L""), com::E_INVALIDARG);
    EXPECT_EQ(remote->PlaceCall(nullptr), com::E_POINTER);
    // Four calls were made, but the empty and the null number were refused, so two are on record.
    const auto placed = program->Placed();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].number, L"+49 30 \u00fc1234");
    EXPECT_EQ(placed[1].answerPlace, L"mobile");

    int len = 0;
    com::OutlookAnswerPlace* places = nullptr;
    ASSERT_EQ(remote->GetAnswerPlaces(&len, &places), com::S_OK);
    ASSERT_EQ(len, 2);
    EXPECT_STREQ(places[1].label, L"Mobile \U0001F4F1");
    EXPECT_STREQ(places[1].uri, L"tel:+49301234");
    // The caller owns the texts as well as the array. The texts go first, since their pointers are
    // stored in the array.
    for (int i = 0; i < len; ++i) {
        for (wchar_t* text : {places[i].type, places[i].label, places[i].uri})
            com::CoTaskMemFree(text);
    }
    com::CoTaskMemFree(places);

    auto resources = Find<com::ILumbrixResources>();
    ASSERT_TRUE(resources);
    int count = 0;
    com::OutlookStringResource* texts = nullptr;
    ASSERT_EQ(resources->GetStringResources(&count, &texts), com::S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(texts[1].id, 108);
    EXPECT_STREQ(texts[1].text, L"    using ");
    for (int i = 0; i < count; ++i) com::CoTaskMemFree(texts[i].text);
    com::CoTaskMemFree(texts);

    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(BusObjectTableTest, SignedOutProgramRefusesCallsAndPlaces) {
    com::ComPtr<testsupport::ScriptedAppRemote> program(new testsupport::ScriptedAppRemote());
    Publish(program);
    auto remote = Find<com::IAppRemote>();
    ASSERT_TRUE(remote);
    // Starts at the opposite of the expected value, so the check below proves that the call wrote
    // it.
    com::tagStatus status = com::SignedIn;
    EXPECT_EQ(remote->GetStatus(&status), com::S_OK);
    EXPECT_EQ(status, com::SignedOut);
    // S_FALSE is a success code: a caller that looks for failures alone would take the call as
    // placed.
    EXPECT_EQ(remote->PlaceCall(L"200"), com::S_FALSE);
    // Neither starting value looks like an answer with places in it; the failed call has to leave
    // both as they are.
    int len = -1;
    com::OutlookAnswerPlace* places = nullptr;
    EXPECT_EQ(remote->GetAnswerPlaces(&len, &places), com::E_FAIL);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(places, nullptr);
    EXPECT_TRUE(program->Placed().empty());
}

TEST_F(BusObjectTableTest, ProgramWithoutTextsAnswersOnlyItsInterface) {
    com::ComPtr<testsupport::ScriptedAppRemoteWithoutTexts> program(
        new testsupport::ScriptedAppRemoteWithoutTexts());
    Publish(program);
    // Both lookups find the object itself, as Find expects; the second comes back empty because
    // the query for the texts is refused.
    EXPECT_TRUE(Find<com::IAppRemote>());
    EXPECT_FALSE(Find<com::ILumbrixResources>());
}

TEST_F(BusObjectTableTest, RevokedObjectIsNotRunningAndItsProxyFails) {
    com::ComPtr<testsupport::ScriptedAppRemote> program(new testsupport::ScriptedAppRemote());
    const std::uint32_t cookie = Publish(program);
    // Taken before the revocation, so the test covers a pointer already held as well as a fresh
    // lookup.
    auto remote = Find<com::IAppRemote>();
    ASSERT_TRUE(remote);
    ASSERT_EQ(program_.Revoke(cookie), com::S_OK);
    com::ComPtr<com::IUnknown> object;
    EXPECT_EQ(addin_.GetObject(com::kAppRemoteItemName, &object), com::MK_E_UNAVAILABLE);
    com::tagStatus status = com::SignedIn;
    EXPECT_EQ(remote->GetStatus(&status), com::RPC_E_DISCONNECTED);
}

TEST_F(BusObjectTableTest, SilentProgramFailsTheCallAfterTheTimeOut) {
    com::ComPtr<testsupport::ScriptedAppRemote> program(new testsupport::ScriptedAppRemote());
    Publish(program);
    auto remote = Find<com::IAppRemote>();
    ASSERT_TRUE(remote);
    // Set after the object was found, so the delay meets the status call. At one second over the
    // limit, the caller gives up before the answer comes, and status keeps its starting value.
    program->SetDelay(com::wire::kCallTimeout + std::chrono::seconds(1));
    com::tagStatus status = com::SignedIn;
    EXPECT_EQ(remote->GetStatus(&status), com::RPC_E_TIMEOUT);
    EXPECT_EQ(status, com::SignedIn);
}

}  // namespace
