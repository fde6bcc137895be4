// The recording leg against SIPp recording servers on loopback: the real SDP channel and voice
// engine, the usage manager and the leg's state machine on a virtual-time GUI loop.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "callsippfixture.h"
#include "engine/media/sdpchannel.h"
#include "engine/proxy/recordingchannel.h"
#include "support/loopbackudpsocket.h"

namespace proxytest {
namespace {

using namespace std::chrono_literals;

class RecordingChannelSippTest : public callstest::CallSippFixture {
protected:
    RecordingChannelSippTest() : CallSippFixture({"PCMU"}) {}

    // A leg to the SIPp on `port`, whose two signals are heard as "connected" and "ended".
    void MakeLeg(std::uint16_t port) {
        leg_ = std::make_unique<mdl::RecordingChannel>(*this, engine_, BobAt(port), mdl::kSrtpNone);
        onConnected_ = leg_->ConnectOnConnected([this] { heard_.push_back("connected"); });
        onEnded_ = leg_->ConnectOnTerminated([this] { heard_.push_back("ended"); });
    }
    // RTP packets of PCMU that reached the recording server's media port so far.
    int RecordedPackets() {
        std::uint8_t packet[1500];
        ssize_t n;
        while ((n = recv(media_.Fd(), packet, sizeof packet, MSG_DONTWAIT)) > 0)
            if (n >= 12 && (packet[0] & 0xC0) == 0x80 && (packet[1] & 0x7F) == 0) ++recorded_;
        return recorded_;
    }
    // Drives the device clock until the server has `packets` packets or a second has passed.
    bool AwaitRecorded(int packets) {
        for (int frame = 0; frame < 50 && RecordedPackets() < packets; ++frame) {
            clock_.Advance(20ms);
            gui_.RunUntil([] { return false; }, 5ms);
        }
        return RecordedPackets() >= packets;
    }

    testsupport::LoopbackUdpSocket media_;
    int recorded_ = 0;
    std::unique_ptr<mdl::RecordingChannel> leg_;
    boost::signals2::scoped_connection onConnected_, onEnded_;
};

// The leg rings and connects once, its audio reaches the server, and the REFER and Replaces the
// server tries on it are refused while it stays up; paused it sends nothing; hung up, it ends
// once on the next tick, and its Call-ID is no longer its own.
TEST_F(RecordingChannelSippTest, TheLegRecordsAndCannotBeMovedElsewhere) {
    MakeLeg(
        StartSippFilled("recording_server_uas.xml", {{"RTPPORT", std::to_string(media_.Port())}}));
    leg_->Init();
    ASSERT_TRUE(Await("connected")) << Logs();
    const std::wstring callId = leg_->GetSdpChannel()->GetCallId();
    EXPECT_TRUE(leg_->IsCallId(callId));
    EXPECT_FALSE(leg_->IsCallId(L"x" + callId));
    EXPECT_TRUE(AwaitRecorded(10)) << Logs();

    // The server's REFER and Replaces come half a second after the answer.
    gui_.RunUntil([] { return false; }, 2s);
    EXPECT_TRUE(leg_->IsCallId(callId));
    EXPECT_EQ(heard_, (callstest::Lines{"connected"}));

    ASSERT_TRUE(leg_->PauseMedia());
    gui_.RunUntil([] { return false; }, 50ms);
    const int paused = RecordedPackets();
    for (int frame = 0; frame < 10; ++frame) {
        clock_.Advance(20ms);
        gui_.RunUntil([] { return false; }, 5ms);
    }
    EXPECT_EQ(RecordedPackets(), paused);
    ASSERT_TRUE(leg_->ResumeMedia());
    EXPECT_TRUE(AwaitRecorded(paused + 5));

    leg_->Hangup();
    EXPECT_FALSE(leg_->IsCallId(callId));
    EXPECT_FALSE(leg_->PauseMedia());
    EXPECT_EQ(heard_, (callstest::Lines{"connected"}));
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_, (callstest::Lines{"connected", "ended"}));
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

class RefusedRecordingChannelTest : public RecordingChannelSippTest {
protected:
    // A leg the server turned down with 486, its refusal handled but not yet told.
    void RefusedLeg() {
        MakeLeg(StartSipp("invite_busy_uas.xml"));
        leg_->Init();
        ASSERT_TRUE(AwaitSipps()) << Logs();
        gui_.RunUntil([] { return false; }, 200ms);
        EXPECT_TRUE(heard_.empty());
    }
};

// The leg ends once without ever connecting; hanging it up then does nothing.
TEST_F(RefusedRecordingChannelTest, ARefusedLegEndsWithoutConnecting) {
    RefusedLeg();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_, (callstest::Lines{"ended"}));
    leg_->Hangup();
    gui_.AdvanceBy(100ms);
    EXPECT_EQ(heard_, (callstest::Lines{"ended"}));
}

// Dropped before its end is told, the leg tells nobody.
TEST_F(RefusedRecordingChannelTest, ALegDroppedBeforeItsEndIsToldStaysSilent) {
    RefusedLeg();
    leg_.reset();
    gui_.AdvanceBy(100ms);
    EXPECT_TRUE(heard_.empty());
}

}  // namespace
}  // namespace proxytest
