// Pick-up in the call lab: alice's desk phone (SIPp) is in a call with bob (a second engine)
// through the lab registrar, which is also the presence server; the lab publishes that call in
// alice's call list, and her engine picks it up by an INVITE with Replaces to bob (RFC 3891).
// bob's engine puts the new call in the desk's place: the desk's call ends, and alice hears bob.
// Local pages see the same call through alice's local web API: pushed when the lab publishes and
// removes it, listed, and picked up by a PUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "headlessphone.h"
#include "localapipage.h"
#include "platform/linux/glibeventloop.h"
#include "sippdeskcall.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"
#include "toneanalysis.h"

namespace {

using namespace std::chrono_literals;
using mdl::ILocalCallChannel;

constexpr double kPickerTone = 600;
constexpr double kFarPartyTone = 440;
constexpr double kHeardToneRms = 0.5 * 10000 / 1.41421356;
constexpr const char* kCallId = "desk-pickup-1";
constexpr const char* kDeskTag = "desk-tag-1";

class PickUpLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        lab.Admin("PUT", "/_admin/presence-server", registrar.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        ASSERT_TRUE(bob->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    // The desk phone's call to bob, answered by bob's engine; bob's tag, once it answered.
    std::string StartDeskCall() {
        const std::string bobTag = desk.Call(
            *bob, [this](const auto& done, auto timeout) { return bob->Await(done, timeout); });
        atBob = bob->Incoming();
        return bobTag;
    }
    // The lab's call list as it publishes the desk's call to bob.
    void PublishDeskCall(const std::string& bobTag) {
        desk.Publish(lab, bobTag, "sip:bob@" + registrar.Domain());
    }
    std::string Diagnostics() { return desk.Diagnostics(); }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    e2e::LocalApiPage page;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar{testsupport::KamailioServer::Options{.presence = true}};
    std::unique_ptr<e2e::HeadlessPhone> alice = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{.toneHz = kPickerTone,
                                    .localApiPort = page.Port(),
                                    .localApiKeyFolder = page.KeyFolder(),
                                    .localApiEvents = L"remoteCallCreated remoteCallTerminated"});
    std::unique_ptr<e2e::HeadlessPhone> bob = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{
            .user = "bob", .password = "bob-secret", .toneHz = kFarPartyTone});
    e2e::SippDeskCall desk{registrar, dir.Path(), kCallId, kDeskTag};
    std::shared_ptr<mdl::LocalCallChannel> atBob;
};

TEST_F(PickUpLabTest, TheDeskPhonesCallIsPickedUpHereAndTheDeskLeavesIt) {
    const std::string bobTag = StartDeskCall();
    ASSERT_FALSE(bobTag.empty()) << Diagnostics();

    PublishDeskCall(bobTag);
    mdl::IRemoteCallManager& remote = alice->Account().GetMyCallsManager()->GetRemoteCallManager();
    ASSERT_TRUE(alice->Await([&] { return remote.GetRemoteCalls().size() == 1; }, 20s))
        << Diagnostics();
    const auto call = remote.GetRemoteCalls().front();
    EXPECT_EQ(call->GetStatusText(), L"Connected");
    ASSERT_TRUE(call->CanPickUp());

    call->PickUp();
    ASSERT_EQ(alice->CallManager().GetCallsCount(), 1u);
    auto picked = alice->CallManager().GetCalls().front();
    ASSERT_TRUE(
        alice->Await([&] { return picked->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << testing::PrintToString(alice->StatesOf(*picked)) << " "
        << testing::PrintToString(bob->StatesOf(*atBob)) << Diagnostics();
    // bob ended the desk's dialog and goes on in the same call, now with alice.
    ASSERT_TRUE(alice->Await([&] { return !desk.Sipp().IsRunning(); }, 20s)) << Diagnostics();
    EXPECT_EQ(desk.Sipp().Wait(1s), 0) << Diagnostics();
    EXPECT_EQ(bob->CallManager().GetCallsCount(), 1u);
    EXPECT_EQ(atBob->GetState(), ILocalCallChannel::kConnected);
    alice->Talk(4s);

    picked->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return picked->IsTerminated() && atBob->IsTerminated(); }, 10s));
    picked.reset();
    atBob.reset();
    ASSERT_TRUE(alice->EndAudio());
    ASSERT_TRUE(bob->EndAudio());
    const auto heard = voetest::BestSecondOfWav(alice->Recording(), kFarPartyTone, 0.5, 6.0);
    EXPECT_GT(heard.toneRms, kHeardToneRms) << "alice did not hear bob";
    const auto theirs = voetest::BestSecondOfWav(bob->Recording(), kPickerTone, 0.5, 12.0);
    EXPECT_GT(theirs.toneRms, kHeardToneRms) << "bob did not hear alice";
}

TEST_F(PickUpLabTest, LocalPagesSeeTheDeskPhonesCallComeAndGoAndPickItUpByAPut) {
    const std::string bobTag = StartDeskCall();
    ASSERT_FALSE(bobTag.empty()) << Diagnostics();
    page.Connect({"ping:ready", "recv", "quiet:40", "quiet:40", "quiet:1"});
    // Events reach the clients connected when they happen.
    ASSERT_TRUE(page.AwaitLines(*alice, 1, 20s)) << page.LogTail();
    EXPECT_EQ(page.Request(*alice, "GET", "/api/remotecalls"), "HTTP/1.1 200 OK|{\n}\n")
        << "no call listed yet";

    PublishDeskCall(bobTag);
    mdl::IRemoteCallManager& remote = alice->Account().GetMyCallsManager()->GetRemoteCallManager();
    ASSERT_TRUE(alice->Await([&] { return remote.GetRemoteCalls().size() == 1; }, 20s))
        << Diagnostics();
    const std::string domain = registrar.Domain();
    EXPECT_EQ(page.Request(*alice, "GET", "/api/remotecalls"), R"(HTTP/1.1 200 OK|{
    "remoteCalls": [
        {
            "callId": "desk-pickup-1",
            "fromDisplayName": "",
            "fromNumber": "alice@)" + domain + R"(",
            "fromInternal": "false",
            "toDisplayName": "Bob",
            "toNumber": "bob@)" + domain + R"(",
            "toInternal": "false",
            "isLocalCall": "false",
            "isOwnDevice": "true",
            "fromAnswerPlace": "desktop",
            "toAnswerPlace": "",
            "pickupState": "true",
            "info": ""
        }
    ]
}
)");
    EXPECT_EQ(page.Request(*alice, "PUT", "/api/remotecalls?callId=not-" + std::string(kCallId)),
              "HTTP/1.1 404 |Didnt find call with specified call id");
    ASSERT_EQ(alice->CallManager().GetCallsCount(), 0u) << "an unknown call id picked something up";

    EXPECT_EQ(page.Request(*alice, "PUT", "/api/remotecalls?callId=" + std::string(kCallId)),
              "HTTP/1.1 200 OK|");
    ASSERT_EQ(alice->CallManager().GetCallsCount(), 1u);
    auto picked = alice->CallManager().GetCalls().front();
    ASSERT_TRUE(
        alice->Await([&] { return picked->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << testing::PrintToString(alice->StatesOf(*picked)) << Diagnostics();
    // bob took the INVITE with Replaces: the desk's dialog ended with his BYE.
    ASSERT_TRUE(alice->Await([&] { return !desk.Sipp().IsRunning(); }, 20s)) << Diagnostics();
    EXPECT_EQ(desk.Sipp().Wait(1s), 0) << Diagnostics();
    EXPECT_NE(desk.Trace().find("BYE sip:"), std::string::npos) << Diagnostics();

    lab.Admin("PUT", "/_admin/calls/alice", R"({"calls": []})");
    ASSERT_TRUE(page.AwaitDone(*alice, 60s)) << page.LogTail();
    const auto frames = page.Received();
    ASSERT_EQ(frames.size(), 4u) << testing::PrintToString(frames);
    EXPECT_EQ(frames[0], R"(["pong", "ready"])");
    EXPECT_EQ(frames[1].rfind(R"(["text", "{\n    \"eventType\": \"remoteCallCreated\",\n    )"
                              R"(\"callId\": \"desk-pickup-1\",)",
                              0),
              0u)
        << frames[1];
    EXPECT_EQ(frames[2], R"(["text", "{\n    \"eventType\": \"remoteCallTerminated\",\n    )"
                         R"(\"callId\": \"desk-pickup-1\"\n}\n"])");
    EXPECT_EQ(frames[3], R"(["none"])");
    EXPECT_EQ(page.Request(*alice, "GET", "/api/remotecalls"), "HTTP/1.1 200 OK|{\n}\n");

    picked->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return picked->IsTerminated() && atBob->IsTerminated(); }, 10s));
}

}  // namespace
