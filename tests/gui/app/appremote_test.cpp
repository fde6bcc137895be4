/*
 * Calls the AppRemote object as a COM client would and checks its result codes, its side effects
 * and who owns the memory it hands out. Its services are lambdas over the fixture's members, so a
 * test changes the sign-in or the answer places and the next call sees it. Calls go through a real
 * mdl::CallManager into a fake local call manager, where Placed() collects them as URIs. An audit
 * of the COM task allocator shows whether every returned block was freed.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/appremote.h"
#include "calls/callmanager.h"
#include "engine/core/addressutils.h"
#include "platform/com/taskallocator.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/memorysettingsmanager.h"

namespace {

// The object as the add-in reaches it, over a call manager that records what it is asked to
// place, on the domain lab.test.
class AppRemoteTest : public ::testing::Test {
protected:
    AppRemoteTest() {
        // The call manager places every call asked: a refusal is another test's.
        calls.outgoingCall = std::make_shared<testsupport::FakeCallChannel>();
        remote = com::ComPtr<AppRemote>(new AppRemote(AppRemote::Services{
            .signedIn = [this] { return signedIn; },
            .toNameAddr =
                [](const std::wstring& number) {
                    // Gives a bare number or name the domain: "carol" becomes a SIP address in it,
                    // and "0123" also gets user=phone.
                    sip::NameAddr address;
                    mdl::NormalizeContactUri(L"lab.test", number, address);
                    return address;
                },
            .localCalls = [this] { return &calls; },
            .showMainWindow = [this] { ++raised; },
            .makeCallManager = [this]() -> std::unique_ptr<mdl::ICallManager> {
                // Only the settings and the local calls are real providers. The others give null,
                // so the tests look for a placed call in `calls` alone.
                return std::make_unique<mdl::CallManager>(
                    mdl::CallManager::Services{.settings = &settings,
                                               .localCalls = [this] { return &calls; },
                                               .myCalls = [] { return nullptr; },
                                               .callControl = [] { return nullptr; },
                                               .remoteSettings = [] { return nullptr; },
                                               .cards = {},
                                               .notices = nullptr});
            },
            .answerPlaces = [this] { return places; }}));
    }

    // Every call placed on this computer, either way, as its URI.
    std::vector<std::string> Placed() const {
        // Lists the plain outgoing calls first and then the replacing ones, so the order across
        // the two groups is not the order in time.
        std::vector<std::string> uris;
        for (const auto& target : calls.outgoing) uris.push_back(target.uri().toString());
        for (const auto& call : calls.replacing) uris.push_back(call.first.uri().toString());
        return uris;
    }

    // Declared first, so it exists before anything else in the fixture and is destroyed after it.
    com::TaskAllocatorAudit audit;
    testsupport::FakeLocalCallManager calls;
    testsupport::MemorySettingsManager settings;
    bool signedIn = true;
    int raised = 0;
    std::vector<mdl::AnswerPlaceInfo> places;
    // Declared last, so it is released while the members its services point to are still alive.
    com::ComPtr<AppRemote> remote;
};

TEST_F(AppRemoteTest, StatusFollowsTheSignIn) {
    // Starts as the opposite of the first expected answer, so a call that writes nothing would
    // fail.
    com::tagStatus status = com::SignedIn;
    signedIn = false;
    EXPECT_EQ(remote->GetStatus(&status), com::S_OK);
    EXPECT_EQ(status, com::SignedOut);
    signedIn = true;
    EXPECT_EQ(remote->GetStatus(&status), com::S_OK);
    EXPECT_EQ(status, com::SignedIn);
    EXPECT_EQ(remote->GetStatus(nullptr), com::E_POINTER);
}

TEST_F(AppRemoteTest, PlacesCallsOnlyForAddressesWhileSignedIn) {
    const struct {
        const wchar_t* number;
        bool signedIn;
        // S_FALSE is a COM success code: being signed out places no call but is no failure, unlike
        // a malformed address or a null pointer.
        com::HRESULT result;
        std::vector<std::string> placed;
    } cases[] = {
        {L"0123", true, com::S_OK, {"sip:0123@lab.test;user=phone"}},
        {L"carol", true, com::S_OK, {"sip:carol@lab.test"}},
        {L"0123", false, com::S_FALSE, {}},
        {L"<sip:", true, com::E_INVALIDARG, {}},
        {nullptr, true, com::E_POINTER, {}},
    };
    for (const auto& c : cases) {
        // Dropped before each case, so that Placed() shows only what this case asked for.
        calls.outgoing.clear();
        signedIn = c.signedIn;
        EXPECT_EQ(remote->PlaceCall(c.number), c.result) << (c.number ? c.number : L"null");
        EXPECT_EQ(Placed(), c.placed) << (c.number ? c.number : L"null");
    }
}

TEST_F(AppRemoteTest, AnAnswerPlaceCallRaisesTheWindowEvenForABadNumber) {
    // The counter shows the order of the steps: the sign-in is checked first, then the window is
    // raised, then the number is judged. It reaches 1 with the bad number, 2 with the good one,
    // and stays at 2 once signed out.
    EXPECT_EQ(remote->PlaceCallUsingAnswerPlace(L"<sip:", L"soft"), com::E_INVALIDARG);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(Placed().empty());

    // "soft" is this computer: the call runs here.
    EXPECT_EQ(remote->PlaceCallUsingAnswerPlace(L"1002", L"soft"), com::S_OK);
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(Placed(), std::vector<std::string>{"sip:1002@lab.test;user=phone"});

    signedIn = false;
    EXPECT_EQ(remote->PlaceCallUsingAnswerPlace(L"1002", L"soft"), com::S_FALSE);
    EXPECT_EQ(raised, 2) << "nothing happens while signed out";
}

TEST_F(AppRemoteTest, AnswerPlacesAreTheCallersToFreeAndRefusedWhileSignedOut) {
    places = {{L"soft", L"This computer", L"sip:alice@lab.test"},
              {L"mobile", L"Mobile", L"tel:+4670123"}};
    // Both outputs start at recognisable values, so the checks after the refusal show that they
    // were left untouched.
    int len = -1;
    com::OutlookAnswerPlace* ap = nullptr;
    signedIn = false;
    // A real failure code here, where placing a call while signed out gives S_FALSE.
    EXPECT_EQ(remote->GetAnswerPlaces(&len, &ap), com::E_FAIL);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(ap, nullptr);

    signedIn = true;
    ASSERT_EQ(remote->GetAnswerPlaces(&len, &ap), com::S_OK);
    ASSERT_EQ(len, 2);
    EXPECT_STREQ(ap[1].type, L"mobile");
    EXPECT_STREQ(ap[1].label, L"Mobile");
    EXPECT_STREQ(ap[1].uri, L"tel:+4670123");
    EXPECT_STREQ(ap[0].label, L"This computer");
    // Each text is a block of its own, reached through the array, so the texts are freed before
    // the array.
    for (int i = 0; i < len; ++i) {
        com::CoTaskMemFree(ap[i].type);
        com::CoTaskMemFree(ap[i].label);
        com::CoTaskMemFree(ap[i].uri);
    }
    com::CoTaskMemFree(ap);

    // None provisioned: an empty array, still the caller's.
    places.clear();
    // The old pointer was freed above and must be overwritten here, also when there is nothing to
    // list.
    ASSERT_EQ(remote->GetAnswerPlaces(&len, &ap), com::S_OK);
    EXPECT_EQ(len, 0);
    com::CoTaskMemFree(ap);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(audit.Faults().empty()) << audit.Faults().front();
    EXPECT_EQ(audit.LiveBlocks(), 0u);
}

TEST_F(AppRemoteTest, TheTextsAreTheTenOfTheTableAlsoWhileSignedOut) {
    signedIn = false;
    com::ComPtr<com::ILumbrixResources> resources;
    // Asks the object for its second interface through IUnknown, the way a client holding the
    // first one would.
    ASSERT_EQ(
        com::ComPtr<com::IUnknown>(static_cast<com::IAppRemote*>(remote.Get())).As(&resources),
        com::S_OK);
    int count = 0;
    com::OutlookStringResource* texts = nullptr;
    ASSERT_EQ(resources->GetStringResources(&count, &texts), com::S_OK);
    ASSERT_EQ(count, 10);
    // The ids run from 100 to 109 in array order, so the index alone identifies a text in the
    // checks below.
    for (int i = 0; i < count; ++i) EXPECT_EQ(texts[i].id, 100 + i);
    // The placeholder %1% is handed out unfilled, and the quotes and the spaces around "using"
    // belong to the texts.
    EXPECT_STREQ(texts[1].text, L"Call: \"%1%\"");
    EXPECT_STREQ(texts[8].text, L"    using ");
    EXPECT_STREQ(texts[9].text,
                 L"%1% must be signed in. Please ensure network connectivity with the server.");
    for (int i = 0; i < count; ++i) com::CoTaskMemFree(texts[i].text);
    com::CoTaskMemFree(texts);
    EXPECT_EQ(audit.LiveBlocks(), 0u);
}

}  // namespace
