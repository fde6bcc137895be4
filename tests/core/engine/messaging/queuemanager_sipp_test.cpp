// The ACD queue service over the real user agent stack and TCP, with SIPp as the call-centre
// server that notifies the queue statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../sip_manager/ua/loopbackagent.h"
#include "engine/messaging/queuemanager.h"
#include "messagingfixture.h"
#include "sip_manager/bodies/queuecontents.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace messagingtest {
namespace {

using namespace std::chrono_literals;
using Lists = std::vector<std::vector<std::wstring>>;

// Runs QueueManager against a SIPp process and records the queue list after each update and the
// code when the subscription ends. The manager reaches the server through a fake account, whose
// agent wraps a real stack, and whose profile names SIPp as outbound proxy. The test waits for
// SIPp to exit and only then compares the records. Declaration order and the inner block matter,
// because the manager uses the account, the agent and the stack.
TEST(QueueManagerSipp, EachNotifyReplacesTheListAndTheEndKeepsIt) {
    testsupport::TempDir dir;
    testsupport::VirtualEventLoop gui;
    std::unique_ptr<mdl::UserAgentStack> stack = uatest::MakeLoopbackAgent();
    sip::DialogUsageManager& dum = stack->GetDum();
    dum.getMasterProfile()->addAllowedMethod(sip::NOTIFY);
    dum.getMasterProfile()->addSupportedMimeType(sip::NOTIFY, mdl::QueueContents::GetStaticType());
    MessagingAgent agent(dum);
    stack->Run();

    // Chosen up front because both the profile and SIPp have to be given the same port.
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto profile = std::make_shared<sip::UserProfile>();
    profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
    // The proxy sends the requests to SIPp on the loopback address, whatever the domain in the
    // From address.
    profile->setOutboundProxy(sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account(nullptr, settings);
    account.SetUserAgent(&agent);
    account.SetIdentity(L"queues-test", profile);

    auto sipp = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/subscribe_queue_statistics_updates_uas.xml", dir.Path(), port);
    {
        mdl::QueueManager queues(&account);
        Lists lists;
        std::vector<long> ended;
        auto onUpdated = queues.ConnectQueuesUpdated([&] {
            // Adds an entry even when the list is empty, so an empty document shows up as {} and
            // is not lost.
            lists.emplace_back();
            for (const auto& queue : queues.GetQueues()) lists.back().push_back(queue.id);
        });
        auto onEnded =
            queues.ConnectSubscriptionTerminated([&](long code) { ended.push_back(code); });
        queues.Start();
        // At most 200 rounds of up to 100 ms, about 20 s, left as soon as SIPp has exited.
        for (int i = 0; i < 200 && sipp->IsRunning(); ++i) {
            gui.RunUntil([&] { return !sipp->IsRunning(); }, 100ms);
        }
        EXPECT_EQ(sipp->Wait(5s), 0) << sipp->LogTail();
        EXPECT_EQ(lists, (Lists{{L"sales", L"support"}, {L"sales"}, {}}));
        EXPECT_EQ(ended, std::vector<long>{0});
        // The list is empty because the last document named no queue; its timestamp is still there
        // after the end.
        EXPECT_TRUE(queues.GetQueues().empty());
        EXPECT_EQ(queues.GetTimestamp(), L"2026-12-13T09:32:00Z");
        queues.ForceStop();
    }
    // The agent's handlers are registered with the stack. At the end of the scope the agent would
    // be destroyed first, so the stack is released here while they still exist.
    stack.reset();
}

}  // namespace
}  // namespace messagingtest
