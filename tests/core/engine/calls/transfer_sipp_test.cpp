// Transfers and DTMF of a call through the whole stack against SIPp on loopback TCP: the call
// channel on the real SDP channel and voice engine (a silent device), the usage manager and the
// call state machine on a virtual-time GUI loop, transactions and transports on the stack
// thread. Requests go straight to the SIPp addresses (no proxy).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "callsippfixture.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/remoteid.h"

namespace {

using namespace std::chrono_literals;
using callstest::Lines;
using State = mdl::ILocalCallChannel::State;

class TransferSippTest : public callstest::CallSippFixture {
protected:
    // The account offers PCMU alone.
    TransferSippTest() : CallSippFixture({"PCMU"}) {}

    // A call to Bob at the SIPp on `port`, started, everything it reports recorded.
    void CallBob(std::uint16_t port) { Call(BobAt(port)); }

    const mdl::RemoteId kCarol{sip::NameAddr("<sip:carol@lab.test>"), false};
};

// REFER, 202, NOTIFY "100 Trying", NOTIFY "200 OK" (terminated): the transferred call is hung
// up with BYE and reports success.
TEST_F(TransferSippTest, ABlindTransferEndsTheCallOnTheTargetsAnswer) {
    CallBob(StartSipp("refer_blind_notify_uas.xml"));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_EQ(call_->TransferToNameAddrWithOptions(kCarol, false, true), 1);
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    // The BYE and the result go on the next tick.
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(heard_, (Lines{"status 0", "status 5", "status 15", "completed 0", "status 15",
                             "completed 100", "status 15", "completed 200", "status 10",
                             "status 16", "transfer succeeded"}));
}

// A 403 to the REFER: the call stays up on local hold, the failure reported; the far end hangs
// up later.
TEST_F(TransferSippTest, ARefusedReferKeepsTheCallAndReportsTheFailure) {
    CallBob(StartSipp("refer_refused_uas.xml"));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    call_->TransferToNameAddrWithOptions(kCarol, false, true);
    ASSERT_TRUE(AwaitStatus(State::kOnHold)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_.back(), "transfer failed");
    EXPECT_EQ(call_->GetStateText(), L"On Hold");
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The far end transfers this side: 202 to its REFER, a new INVITE (with its Referred-By) to
// Carol, the NOTIFYs of Carol's answer back to the referrer, who then ends the old dialog;
// the call goes on with Carol.
TEST_F(TransferSippTest, AReferFromTheFarEndIsFollowedWithANewInvite) {
    const std::uint16_t carol = StartSipp("refer_target_uas.xml");
    CallBob(StartSipp("refer_from_peer_referrer_uas.xml",
                      {"-key", "carol", "127.0.0.1:" + std::to_string(carol)}));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    heard_.clear();
    ASSERT_TRUE(AwaitStatus(State::kConnecting)) << Logs();
    // The left dialog's keeper takes over its reports on the next tick.
    gui_.AdvanceBy(10ms);
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    ASSERT_TRUE(call_->GetReferredBy().has_value());
    EXPECT_EQ(call_->GetReferredBy()->GetDisplayString(), L"Bob");
    // Carol hangs up; Bob's old dialog goes with his BYE, which two peers apart may come after
    // Carol's, and is answered by the usage manager on the GUI loop.
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(gui_.RunUntil([&] { return call_->GetReferredSessionHandler() == nullptr; }, kWait))
        << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// Attended transfer (RFC 5589): both calls are held, the first gets a REFER whose Refer-To
// names the second's dialog to replace (RFC 3891); the target's 200 in the NOTIFY ends the first
// call, and the second is hung up by its far end once replaced.
TEST_F(TransferSippTest, AnAttendedTransferRefersTheFirstCallToTheSecondWithReplaces) {
    const std::uint16_t transferee = StartSipp("refer_attended_transferee_uas.xml");
    const std::uint16_t target = StartSipp("refer_attended_target_uas.xml");
    auto other = Place(BobAt(target), L"2");
    auto otherStates =
        other->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            heard_.push_back("other status " + std::to_string(c->GetState()));
        });
    other->InitOutgoing();
    ASSERT_TRUE(Await("other status 5")) << Logs();
    CallBob(transferee);
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_EQ(call_->TransferToChannel(other), mdl::ICallControl::Pending);
    ASSERT_TRUE(Await("other status 6")) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_.back(), "transfer succeeded");
    ASSERT_TRUE(Await("other status 11")) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The far end asks for DTMF out of band and has no telephone-event: key 5 goes as an INFO.
TEST_F(TransferSippTest, DtmfGoesAsInfoWhenThePeerAsksForItOutOfBand) {
    CallBob(StartSipp("dtmf_info_uas.xml"));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_TRUE(call_->SendDtmf(5));
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

}  // namespace
