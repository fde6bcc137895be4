// A page picks up a call of the user's desk phone through the local web API. The lab publishes
// the desk's call in alice's call list (through the lab registrar, also the presence server);
// the far end of that call is SIPp, which the registrar reaches on loopback. A PUT with the
// call's id makes alice's engine send the far end an INVITE whose Replaces header names the
// desk's dialog (RFC 3891); SIPp checks the header, answers, and is hung up by alice.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallmanager.h"
#include "headlessphone.h"
#include "localapipage.h"
#include "platform/linux/glibeventloop.h"
#include "sippdeskcall.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using mdl::ILocalCallChannel;

constexpr const char* kCallId = "desk-call-7";
constexpr const char* kDeskTag = "desk-7";
constexpr const char* kFarTag = "far-7";

class LocalApiPickUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        lab.Admin("PUT", "/_admin/presence-server", registrar.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    // The far end, waiting for the pick-up's INVITE, and the desk's call to it in alice's list.
    void StartFarEndAndPublishTheDeskCall() {
        farEnd.AnswerPickUp(farPort, kFarTag);
        farEnd.Publish(lab, kFarTag,
                       "sip:bob@127.0.0.1:" + std::to_string(farPort) + ";transport=tcp");
    }
    std::string Diagnostics() { return farEnd.Diagnostics(); }

    orlisk::GlibEventLoop loop;
    testsupport::TempDir dir;
    e2e::LocalApiPage page;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar{testsupport::KamailioServer::Options{.presence = true}};
    std::unique_ptr<e2e::HeadlessPhone> alice = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{.localApiPort = page.Port(),
                                    .localApiKeyFolder = page.KeyFolder()});
    std::uint16_t farPort = testsupport::FreeLoopbackPort();
    e2e::SippDeskCall farEnd{registrar, dir.Path(), kCallId, kDeskTag};
};

TEST_F(LocalApiPickUpTest, APutSendsTheFarEndAnInviteThatReplacesTheDesksDialog) {
    StartFarEndAndPublishTheDeskCall();
    mdl::IRemoteCallManager& remote = alice->Account().GetMyCallsManager()->GetRemoteCallManager();
    ASSERT_TRUE(alice->Await([&] { return remote.GetRemoteCalls().size() == 1; }, 20s))
        << Diagnostics();

    EXPECT_EQ(page.Request(*alice, "PUT", "/api/remotecalls?callId=" + std::string(kCallId)),
              "HTTP/1.1 200 OK|");
    ASSERT_EQ(alice->CallManager().GetCallsCount(), 1u);
    auto picked = alice->CallManager().GetCalls().front();
    ASSERT_TRUE(
        alice->Await([&] { return picked->GetState() == ILocalCallChannel::kConnected; }, 30s))
        << testing::PrintToString(alice->StatesOf(*picked)) << Diagnostics();
    const std::string trace = farEnd.Trace();
    EXPECT_NE(trace.find("INVITE sip:bob@127.0.0.1:" + std::to_string(farPort)), std::string::npos)
        << trace;

    picked->HangupClick();
    ASSERT_TRUE(alice->Await([&] { return picked->IsTerminated(); }, 10s));
    // SIPp ends well only when the Replaces header named the desk's dialog as the far end knows
    // it, and the hang-up reached it.
    ASSERT_TRUE(alice->Await([&] { return !farEnd.Sipp().IsRunning(); }, 20s)) << Diagnostics();
    EXPECT_EQ(farEnd.Sipp().Wait(1s), 0) << Diagnostics();
}

}  // namespace
