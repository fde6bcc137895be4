// Recording a call whose far end cannot record, against SIPp peers: the proxy calls the
// recording server's conference factory, follows the conference it names, refers the far end
// there and carries the call on the conference leg, where it switches recording on by INFO.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "callsippfixture.h"
#include "conferenceagent.h"
#include "engine/calls/icallchannelfactory.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "engine/remotesettings/remotesettings.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/masterprofile.h"

namespace callstest {
namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

// The proxy's further calls, placed as the fixture places its calls.
class FixtureCalls final : public mdl::ICallChannelFactory {
public:
    using Place = std::function<std::shared_ptr<mdl::ILocalCallChannel>(
        const sip::NameAddr&, const std::wstring&, const mdl::ReplaceCallInfo*)>;
    // Takes the placing function by value and moves it in, so the factory owns its copy and needs
    // no knowledge of the fixture.
    explicit FixtureCalls(Place place) : place_(std::move(place)) {}

    std::shared_ptr<mdl::ILocalCallChannel> CreateOutgoing(
        const mdl::OutgoingCallRequest& request) override {
        // Only the target, name and replaced call reach the fixture; anything else in the request
        // is dropped here.
        return place_(request.target, request.name, request.replace);
    }
    std::shared_ptr<mdl::ILocalCallChannel> CreateIncoming(
        const mdl::IncomingCallRequest&) override {
        // A proxy that asked for an incoming channel would fail the test loudly instead of getting
        // a null call.
        throw std::logic_error("these tests place calls only");
    }

private:
    Place place_;
};

// Runs the proxy over real SIP calls to SIPp peers. The proxy gets its calls through calls_, which
// hands each request to the fixture's Place, and reads the conference factory's address from
// account_.
class RecordingMoveSippTest : public CallSippFixture {
protected:
    RecordingMoveSippTest() : CallSippFixture({"PCMU"}) {}

    void SetUp() override {
        CallSippFixture::SetUp();
        // The stack turns away a NOTIFY whose body type the profile does not list, so the
        // conference state has to be registered before a server can report it.
        agent_->GetDum().getMasterProfile()->addSupportedMimeType(
            sip::NOTIFY, mdl::AdHocConfEvent::GetStaticType());
        conferenceAgent_ = std::make_unique<ConferenceAgent>(agent_->GetDum());
        // The account gets a bare pointer; conferenceAgent_ keeps the ownership and so is released
        // last in TearDown.
        account_.SetUserAgent(conferenceAgent_.get());
        account_.SetIdentity(L"recording-move-test", profile_);
    }
    void TearDown() override {
        // The proxy goes first, while the calls and the stack below it still exist.
        proxy_.reset();
        CallSippFixture::TearDown();
        conferenceAgent_.reset();
    }

    // Runs the GUI loop, with its timers, until `done`.
    bool AwaitProxy(const std::function<bool()>& done) {
        // The deadline is real time, since the peers are real processes, while the proxy's timers
        // move only by AdvanceBy. Each pass therefore gives the sockets up to 20 ms and then moves
        // the timers on by 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            gui_.RunUntil(done, 20ms);
            gui_.AdvanceBy(10ms);
        }
        // Asked once more, so a condition met in the last pass still counts.
        return done();
    }

    std::unique_ptr<ConferenceAgent> conferenceAgent_;
    FixtureCalls calls_{
        [this](const sip::NameAddr& target, const std::wstring& name,
               const mdl::ReplaceCallInfo* replace) { return Place(target, name, replace); }};
    std::shared_ptr<mdl::ILocalCallChannel> proxy_;
};

TEST_F(RecordingMoveSippTest, RecordingMovesTheCallIntoTheServersConferenceByRefer) {
    // With "-m 2" SIPp exits after two calls, which the wait for the peers at the end depends on.
    const auto focus = StartSipp("recording_focus_uas.xml", {"-m", "2"});
    // The factory URI carries the port SIPp was just started on, so the settings can only be built
    // after it.
    account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings><conference-factory-uri>sip:conf@127.0.0.1:" +
        std::to_string(focus) +
        ";transport=tcp</conference-factory-uri></configuration-settings></user-info>"));
    mdl::OutgoingCallRequest request;
    request.name = L"1";
    request.target = BobAt(StartSipp("recording_move_far_end_uas.xml"));
    proxy_ = mdl::LocalCallChannelProxy::CreateOutgoing(calls_, account_, request);
    std::vector<std::string> results;
    // Each report becomes one line: start true, ok true and code -1 give "start ok -1".
    const auto connection =
        proxy_->ConnectRecordingRequestDone([&](const auto&, bool start, bool ok, int code) {
            results.push_back(std::string(start ? "start " : "stop ") + (ok ? "ok " : "failed ") +
                              std::to_string(code));
        });
    proxy_->InitOutgoing();
    ASSERT_TRUE(AwaitProxy([&] { return proxy_->GetState() == State::kConnected; })) << Logs();
    // The far end says nothing of recording: the call moves to the recording server.
    EXPECT_EQ(proxy_->GetRecordingAvailability(), 0);
    // Kept from before the move, to tell the far end's leg from the conference leg afterwards.
    const std::wstring farEndCall = proxy_->GetCallId();

    proxy_->SetRecording(true);
    ASSERT_TRUE(AwaitProxy([&] { return !results.empty(); })) << Logs();
    // Comparing the whole list also catches a second report or a failure ahead of the success.
    EXPECT_EQ(results, std::vector<std::string>{"start ok -1"});
    EXPECT_NE(proxy_->GetCallId(), farEndCall) << "the conference leg carries the call";
    EXPECT_EQ(proxy_->GetRecordingState(), 3);
    EXPECT_EQ(proxy_->GetName(), L"1");
    // The leg underneath has changed, but the proxy still shows the party first called, not the
    // conference.
    EXPECT_EQ(proxy_->GetRemoteNameAddr().uri(), request.target.uri());

    proxy_->HangupClick();
    EXPECT_TRUE(AwaitProxy([&] { return proxy_->IsTerminated(); })) << Logs();
    // The peers finish their scenarios after the proxy has ended, so the loop and its timers are
    // kept turning until the last one exits.
    EXPECT_TRUE(AwaitProxy([&] {
        for (const auto& sipp : sipps_)
            if (sipp->IsRunning()) return false;
        return true;
    }));
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

}  // namespace
}  // namespace callstest
