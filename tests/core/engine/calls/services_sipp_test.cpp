// In-call services against SIPp peers: the conference state of a call to a conference focus
// (RFC 4579, RFC 4575), server-side recording by INFO, park, and DTMF as RTP events (RFC 4733).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "callsippfixture.h"
#include "conferenceagent.h"
#include "engine/core/iuaservices.h"
#include "engine/media/replacecallinfo.h"
#include "engine/remotesettings/remotesettings.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/ua/adhocconferenceuac.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "support/loopbackaddress.h"
#include "support/partialuaservices.h"

namespace callstest {
namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

class ServicesSippTest : public CallSippFixture {
protected:
    explicit ServicesSippTest(const std::vector<std::string>& codecs = {"PCMU"})
        : CallSippFixture(codecs) {}

    void SetUp() override {
        CallSippFixture::SetUp();
        agent_->GetDum().getMasterProfile()->addSupportedMimeType(
            sip::NOTIFY, mdl::AdHocConfEvent::GetStaticType());
        conferenceAgent_ = std::make_unique<ConferenceAgent>(agent_->GetDum());
        account_.SetUserAgent(conferenceAgent_.get());
        account_.SetIdentity(L"services-test", profile_);
    }
    void TearDown() override {
        CallSippFixture::TearDown();
        conferenceAgent_.reset();
    }

    // Runs the GUI loop until every SIPp has ended; true when each passed its scenario. The
    // loop wakes only for its own work, so the SIPps are looked at between short runs.
    bool RunUntilSippsEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        const auto running = [&] {
            for (const auto& sipp : sipps_)
                if (sipp->IsRunning()) return true;
            return false;
        };
        while (running() && std::chrono::steady_clock::now() < deadline)
            gui_.RunUntil([] { return false; }, 20ms);
        return AwaitSipps();
    }

    std::unique_ptr<ConferenceAgent> conferenceAgent_;
};

// The focus's Contact says "isfocus": once connected the call subscribes to the conference and
// keeps its document; the server records the call, so the call shows recording on. A later
// document that is not well-formed is refused with 400 and the good one stays.
TEST_F(ServicesSippTest, ACallToAFocusFollowsTheConferenceAndKeepsTheLastGoodDocument) {
    Call(BobAt(StartSipp("conference_focus_uas.xml", {"-m", "2"})));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    ASSERT_TRUE(gui_.RunUntil([&] { return call_->HasConferenceEvent(); }, kWait)) << Logs();
    EXPECT_NE(call_->GetConferenceSubscription(), nullptr);
    EXPECT_TRUE(RunUntilSippsEnd()) << Logs();

    const auto document = call_->GetConferenceEvent();
    EXPECT_EQ(document->GetVersion(), 1);
    EXPECT_EQ(document->GetUserCount(), 2);
    EXPECT_EQ(document->GetRecordingState(), L"on");
    EXPECT_TRUE(call_->IsConferenceFocus());
    EXPECT_EQ(call_->GetConferenceUri().toString(), "sip:conf-42@lab.test");
    EXPECT_EQ(call_->GetRecordingState(), 3);
    EXPECT_NE(std::find(heard_.begin(), heard_.end(), "status 11"), heard_.end());
}

// "Record: on" is taken and recording is on; "Record: off" fails with 500 and recording stays
// on, each result reported with its code. The callee is no focus: no conference is followed.
TEST_F(ServicesSippTest, RecordingIsSwitchedByInfoAndAFailedStopKeepsItOn) {
    Call(BobAt(StartSipp("recording_info_uas.xml")));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_EQ(call_->GetConferenceSubscription(), nullptr);
    const auto results = call_->ConnectRecordingRequestDone(
        [this](const mdl::ILocalCallChannel::ChannelPtr&, bool start, bool succeeded, int code) {
            heard_.push_back(std::string(start ? "start " : "stop ") +
                             (succeeded ? "succeeded " : "failed ") + std::to_string(code));
        });
    call_->SetRecording(true);
    EXPECT_EQ(call_->GetRecordingState(), 2);
    call_->SetRecording(true);
    ASSERT_TRUE(Await("start succeeded -1")) << Logs();
    EXPECT_EQ(call_->GetRecordingState(), 3);
    call_->SetRecording(false);
    EXPECT_EQ(call_->GetRecordingState(), 1);
    ASSERT_TRUE(Await("stop failed 500")) << Logs();
    EXPECT_EQ(call_->GetRecordingState(), 3);
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// Park: the call is held, then referred to the provisioned park server, and hung up once the
// park server answered.
TEST_F(ServicesSippTest, ParkHoldsTheCallAndRefersItToTheParkServer) {
    account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings><call-park-uri>sip:park@lab.test</call-park-uri>"
        "</configuration-settings></user-info>"));
    Call(BobAt(
        StartSippFilled("refer_after_hold_uas.xml", {{"REFERTO", "&lt;sip:park@lab.test&gt;"}})));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_TRUE(call_->GetParkState());
    call_->ParkClick();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    // The BYE and the result go on the next tick.
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(heard_.back(), "transfer succeeded");
}

// Requeue: a call that came from a queue (it replaced the queue's dialog) is held, then
// referred back to that queue as a camp-on, with its attendant group and place in the queue.
TEST_F(ServicesSippTest, RequeueHoldsTheCallAndRefersItBackToItsQueue) {
    mdl::ReplaceCallInfo origin;
    origin.callId = "queued-1@lab.test";
    origin.toTag = "q1";
    origin.fromTag = "a1";
    origin.remoteId = sip::NameAddr("<sip:sales@lab.test>");
    origin.parameters = {{L"x-attendant-group", L"sales"}, {L"x-queue-index", L"3"}};
    const std::string referTo =
        "&lt;sip:sales@lab.test;x-camp-on=true;x-attendant-group=sales;x-queue-index=3&gt;";
    Call(BobAt(StartSippFilled("refer_after_hold_uas.xml", {{"REFERTO", referTo}})), &origin);
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_TRUE(call_->CanRequeue());
    call_->RequeueClick();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(heard_.back(), "transfer succeeded");
}

// The RTP that reaches one loopback UDP port: the telephone events (RFC 4733) among it.
class RtpSink {
public:
    RtpSink() {
        sockaddr_in address = testsupport::LoopbackAddress();
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RtpSink() { close(fd_); }
    RtpSink(const RtpSink&) = delete;
    RtpSink& operator=(const RtpSink&) = delete;

    std::uint16_t Port() const { return port_; }
    // Reads what has arrived; the events of payload type `type` seen so far.
    const std::vector<int>& Events(int type) {
        pollfd ready{fd_, POLLIN, 0};
        while (poll(&ready, 1, 0) == 1) {
            std::uint8_t packet[1500];
            const ssize_t n = recv(fd_, packet, sizeof packet, 0);
            if (n >= 16 && (packet[0] & 0xC0) == 0x80 && (packet[1] & 0x7F) == type)
                events_.push_back(packet[12]);
        }
        return events_;
    }

private:
    int fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    std::uint16_t port_ = 0;
    std::vector<int> events_;
};

class DtmfSippTest : public ServicesSippTest {
protected:
    DtmfSippTest() : ServicesSippTest({"PCMU", "telephone-event"}) {}
};

// Both ends know telephone-event: key 5 goes in the RTP as event 5, not as an INFO.
TEST_F(DtmfSippTest, DtmfGoesAsTelephoneEventsWhenBothEndsHaveThem) {
    RtpSink bobsAudio;
    Call(BobAt(
        StartSippFilled("dtmf_rfc4733_uas.xml", {{"RTPPORT", std::to_string(bobsAudio.Port())}})));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_TRUE(call_->SendDtmf(5));
    // The events go out with the audio frames the device clock drives.
    for (int frame = 0; frame < 100 && bobsAudio.Events(101).empty(); ++frame) {
        clock_.Advance(20ms);
        gui_.RunUntil([] { return false; }, 5ms);
    }
    ASSERT_FALSE(bobsAudio.Events(101).empty());
    EXPECT_EQ(bobsAudio.Events(101).front(), 5);
    call_->HangupClick();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    // The BYE goes on the next tick.
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

}  // namespace
}  // namespace callstest
