// The far end transfers this side (RFC 3515) to a target that turns the call down: the referrer
// hears the refusal in the terminating NOTIFY, and the call goes back to the referring dialog,
// two-way again, as if nothing had happened. SIPp plays the referrer and the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "callsippfixture.h"
#include "engine/calls/isdpchannel.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/individualcontact.h"

namespace callstest {
namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

struct Refusal {
    const char* name;
    const char* code;
    const char* reason;
};

class ReferFallbackSippTest : public CallSippFixture, public testing::WithParamInterface<Refusal> {
protected:
    ReferFallbackSippTest() : CallSippFixture({"PCMU"}) {}
};

TEST_P(ReferFallbackSippTest, ARefusedTargetTakesTheCallBackToTheReferrer) {
    const Refusal& refusal = GetParam();
    const std::uint16_t carol = StartSippFilled(
        "refer_target_refuses_uas.xml", {{"CODE", refusal.code}, {"REASON", refusal.reason}});
    Call(BobAt(StartSippFilled("refer_from_peer_fallback_uas.xml", {{"CODE", refusal.code}},
                               {"-key", "carol", "127.0.0.1:" + std::to_string(carol)})));
    connections_.push_back(call_->ConnectCallFailure(
        [this](const mdl::ILocalCallChannel::ChannelPtr&, const std::wstring&) {
            heard_.push_back("call failure");
        }));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    const std::wstring bobsCall = call_->GetCallId();
    heard_.clear();

    // The REFER: Carol is called from this channel, Bob's dialog kept aside.
    ASSERT_TRUE(AwaitStatus(State::kConnecting)) << Logs();
    EXPECT_NE(call_->GetReferredSessionHandler(), nullptr);
    EXPECT_NE(call_->GetCallId(), bobsCall);
    ASSERT_TRUE(call_->GetReferredBy().has_value());
    // The remote party is now Carol, known as referred by Bob (the REFER's Referred-By).
    auto carolContact =
        std::dynamic_pointer_cast<mdl::IndividualContact>(call_->GetRemoteContact()->GetContact());
    ASSERT_NE(carolContact, nullptr);
    EXPECT_EQ(carolContact->GetRemoteId().GetNameAddr().uri().user(), "carol");
    mdl::RemoteId referrer;
    ASSERT_TRUE(carolContact->GetReferredBy(referrer));
    EXPECT_EQ(referrer.GetDisplayString(), L"Bob");

    // Carol rings, then refuses: the call is Bob's again, connected, with two-way audio.
    ASSERT_TRUE(AwaitStatus(State::kAlerting)) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_EQ(heard_, (Lines{"status 0", "status 1", "status 5"}));
    EXPECT_EQ(call_->GetCallId(), bobsCall);
    EXPECT_EQ(call_->GetReferredSessionHandler(), nullptr);
    EXPECT_FALSE(call_->GetReferredBy().has_value());
    EXPECT_EQ(call_->GetRemoteNameAddr().uri().user(), "bob");
    EXPECT_EQ(call_->GetRemoteContact()->RemoteIdRef().GetNameAddr().uri().user(), "bob");
    ASSERT_NE(call_->GetSdpChannel(), nullptr);
    EXPECT_TRUE(call_->GetSdpChannel()->IsSending());
    EXPECT_FALSE(call_->IsHeldLocally());
    EXPECT_TRUE(call_->CanHold());

    // Bob's new offer is answered two-way (checked by his scenario), then he hangs up.
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "call failure"), 0);
    mdl::CallFailureInfo failure;
    EXPECT_FALSE(call_->GetFailureInfo(failure));
}

const Refusal kRefusals[] = {
    {"Busy", "486", "Busy Here"},
    {"Unknown", "404", "Not Found"},
    {"Declined", "603", "Decline"},
};

INSTANTIATE_TEST_SUITE_P(Targets, ReferFallbackSippTest, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace callstest
