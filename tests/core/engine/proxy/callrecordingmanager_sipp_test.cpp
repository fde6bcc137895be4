// The call-recording manager with real recording legs against SIPp recording servers on
// loopback, over a test call that stands for the recorded call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "callsippfixture.h"
#include "engine/proxy/callrecordingmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/session.h"
#include "support/fakecallchannel.h"
#include "support/loopbackudpsocket.h"

namespace proxytest {
namespace {

using namespace std::chrono_literals;
using Lines = callstest::Lines;

class CallRecordingManagerSippTest : public callstest::CallSippFixture {
protected:
    CallRecordingManagerSippTest() : CallSippFixture({"PCMU"}) {}

    void SetUp() override {
        CallSippFixture::SetUp();
        manager_ = std::make_unique<mdl::CallRecordingManager>(
            account_, std::shared_ptr<mdl::IMediaAccount>(std::shared_ptr<void>(), this),
            [this] { return engine_; });
        connections_ = {manager_->ConnectOnRecordingStarted([this](mdl::ICallControl* call) {
                            heard_.push_back(call == &call_ ? "started" : "started another call");
                        }),
                        manager_->ConnectOnRecordingStopped([this](mdl::ICallControl* call) {
                            heard_.push_back(call == &call_ ? "stopped" : "stopped another call");
                        })};
    }
    void TearDown() override {
        manager_.reset();
        CallSippFixture::TearDown();
    }

    void Provision(const std::string& address) {
        account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><configuration-settings><recording-uri>" + address +
            "</recording-uri></configuration-settings></user-info>"));
    }
    // A recording server that takes the leg until it is hung up.
    std::string Server() {
        const auto port = StartSippFilled("recording_server_uas.xml",
                                          {{"RTPPORT", std::to_string(media_.Port())}});
        return "sip:recorder@127.0.0.1:" + std::to_string(port) + ";transport=tcp";
    }
    // Awaits the answer of `legs` legs, then lets the servers try their REFER and Replaces.
    bool AwaitStarted(std::size_t legs = 1) {
        if (!AwaitLine("started", legs)) return false;
        gui_.RunUntil([] { return false; }, 2s);
        return true;
    }
    // Runs the GUI loop, with its timers, until `line` has been heard `times` times.
    bool AwaitLine(const std::string& line, std::size_t times = 1) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        const auto heard = [&] {
            return static_cast<std::size_t>(std::count(heard_.begin(), heard_.end(), line)) >=
                   times;
        };
        while (!heard() && std::chrono::steady_clock::now() < deadline) {
            gui_.RunUntil(heard, 20ms);
            gui_.AdvanceBy(10ms);
        }
        return heard();
    }

    // The legs' sessions, as the legs make them.
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        legs_.push_back(CallSippFixture::CreateOutgoingSession(target));
        return legs_.back();
    }
    std::wstring LegCallId(std::size_t leg) const {
        return orlisk::ToWideString(legs_.at(leg)->GetDialogSetId().getCallId());
    }
    bool AwaitSippEnded(std::size_t index) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (sipps_.at(index)->IsRunning() && std::chrono::steady_clock::now() < deadline) {
            gui_.RunUntil([] { return false; }, 20ms);
            gui_.AdvanceBy(10ms);
        }
        return !sipps_.at(index)->IsRunning();
    }

    testsupport::FakeCallChannel call_{L"1"};
    std::vector<std::shared_ptr<mdl::Session>> legs_;
    testsupport::LoopbackUdpSocket media_;
    std::unique_ptr<mdl::CallRecordingManager> manager_;
    std::vector<mdl::ICallRecordingManager::Connection> connections_;
};

struct Unusable {
    const char* label;
    std::string address;
    std::wstring error;
};

class UnusableRecordingAddressTest : public CallRecordingManagerSippTest,
                                     public testing::WithParamInterface<Unusable> {};

// Without a usable address nothing starts, the user learns why, and nothing is left to stop.
TEST_P(UnusableRecordingAddressTest, NothingStartsAndTheUserLearnsWhy) {
    Provision(GetParam().address);
    EXPECT_EQ(manager_->IsRecordingAvailable(), !GetParam().address.empty());
    std::wstring error;
    EXPECT_FALSE(manager_->StartRecording(call_, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_FALSE(manager_->StopRecording(call_));
    EXPECT_FALSE(manager_->PauseRecording(call_));
    gui_.AdvanceBy(100ms);
    EXPECT_TRUE(heard_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UnusableRecordingAddressTest,
    testing::Values(Unusable{"none", "", L"No recording service is configured"},
                    Unusable{"nohost", "sip:", L"The recording server address is invalid"},
                    Unusable{"unparsable", "&lt;sip:recorder@",
                             L"The recording server address is invalid"}),
    [](const testing::TestParamInfo<Unusable>& info) { return info.param.label; });

// The recording starts before the server answers and is told started once the leg connects;
// the leg's Call-ID is the client's own while it runs. Stopping hangs the leg up, and stopped
// follows once; then the call has no recording left.
TEST_F(CallRecordingManagerSippTest, ARecordingRunsFromItsStartUntilItIsStopped) {
    Provision(Server());
    EXPECT_TRUE(manager_->IsRecordingAvailable());
    std::wstring error = L"untouched";
    ASSERT_TRUE(manager_->StartRecording(call_, &error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_TRUE(heard_.empty());
    ASSERT_TRUE(AwaitStarted()) << Logs();
    EXPECT_TRUE(manager_->PauseRecording(call_));
    EXPECT_TRUE(manager_->ResumeRecording(call_));
    ASSERT_EQ(legs_.size(), 1u);
    EXPECT_TRUE(manager_->IsRecordingCallId(LegCallId(0)));
    EXPECT_FALSE(manager_->IsRecordingCallId(LegCallId(0) + L"x"));

    EXPECT_TRUE(manager_->StopRecording(call_));
    ASSERT_TRUE(AwaitLine("stopped")) << Logs();
    EXPECT_EQ(heard_, (Lines{"started", "stopped"}));
    EXPECT_FALSE(manager_->IsRecordingCallId(LegCallId(0)));
    EXPECT_FALSE(manager_->StopRecording(call_));
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The recorded call ending hangs the leg up.
TEST_F(CallRecordingManagerSippTest, TheRecordedCallEndingStopsItsRecording) {
    Provision(Server());
    ASSERT_TRUE(manager_->StartRecording(call_, nullptr));
    ASSERT_TRUE(AwaitStarted()) << Logs();
    call_.End();
    ASSERT_TRUE(AwaitLine("stopped")) << Logs();
    EXPECT_EQ(heard_, (Lines{"started", "stopped"}));
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// A server that refuses: stopped without started, and no error text.
TEST_F(CallRecordingManagerSippTest, ARefusedLegStopsWithoutStarting) {
    Provision("sip:recorder@127.0.0.1:" + std::to_string(StartSipp("invite_busy_uas.xml")) +
              ";transport=tcp");
    ASSERT_TRUE(manager_->StartRecording(call_, nullptr));
    ASSERT_TRUE(AwaitLine("stopped")) << Logs();
    EXPECT_EQ(heard_, (Lines{"stopped"}));
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// Two recordings of one call run two legs; stopping stops the older first.
TEST_F(CallRecordingManagerSippTest, TwoRecordingsOfOneCallStopOldestFirst) {
    Provision(Server());
    ASSERT_TRUE(manager_->StartRecording(call_, nullptr));
    Provision(Server());
    ASSERT_TRUE(manager_->StartRecording(call_, nullptr));
    ASSERT_TRUE(AwaitStarted(2)) << Logs();

    heard_.clear();
    EXPECT_TRUE(manager_->StopRecording(call_));
    ASSERT_TRUE(AwaitLine("stopped")) << Logs();
    EXPECT_TRUE(AwaitSippEnded(0)) << Logs();
    EXPECT_TRUE(sipps_.at(1)->IsRunning());
    EXPECT_FALSE(manager_->IsRecordingCallId(LegCallId(0)));
    EXPECT_TRUE(manager_->IsRecordingCallId(LegCallId(1)));

    heard_.clear();
    EXPECT_TRUE(manager_->StopRecording(call_));
    ASSERT_TRUE(AwaitLine("stopped")) << Logs();
    EXPECT_FALSE(manager_->StopRecording(call_));
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

}  // namespace
}  // namespace proxytest
