// The meet against SIPp peers: the leg to the conference factory, the focus's conference state
// through the leg's subscription, a call moved in by REFER to the conference with "control",
// recording by INFO and the meet's end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callsippfixture.h"
#include "conferenceagent.h"
#include "engine/proxy/adhocconfchannel.h"
#include "engine/remotesettings/remotesettings.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/masterprofile.h"
#include "support/fakelocalcallmanager.h"

namespace callstest {
namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;
using Meet = mdl::adhocconf::IAdHocConfChannel;

class AdHocConfChannelSippTest : public CallSippFixture {
protected:
    AdHocConfChannelSippTest() : CallSippFixture({"PCMU"}) {}

    void SetUp() override {
        CallSippFixture::SetUp();
        agent_->GetDum().getMasterProfile()->addSupportedMimeType(
            sip::NOTIFY, mdl::AdHocConfEvent::GetStaticType());
        conferenceAgent_ = std::make_unique<ConferenceAgent>(agent_->GetDum());
        account_.SetUserAgent(conferenceAgent_.get());
        account_.SetIdentity(L"meet-test", profile_);
        // The meet's leg is placed and started as the account's manager would.
        manager_.placeConference = [this](const sip::NameAddr& target,
                                          const mdl::ReplaceCallInfo* replace) {
            auto leg = Place(target, L"-1", replace);
            leg->InitOutgoing();
            return std::shared_ptr<mdl::ILocalCallChannel>(leg);
        };
        manager_.outgoingAllowed = true;
        meet_ = mdl::adhocconf::CreateAdHocConfChannel(account_, manager_);
    }
    void TearDown() override {
        meet_.reset();
        CallSippFixture::TearDown();
        conferenceAgent_.reset();
    }

    // Runs the GUI loop, with its timers, until `done`.
    bool AwaitMeet(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            gui_.RunUntil(done, 20ms);
            gui_.AdvanceBy(10ms);
        }
        return done();
    }

    std::unique_ptr<ConferenceAgent> conferenceAgent_;
    testsupport::FakeLocalCallManager manager_;
    std::shared_ptr<mdl::adhocconf::AdHocConfChannel> meet_;
};

TEST_F(AdHocConfChannelSippTest, ACallIsMovedIntoTheMeetWhichIsRecordedAndEnded) {
    const auto focus = StartSipp("meet_focus_uas.xml", {"-m", "2"});
    account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings><conference-factory-uri>sip:conference-factory@"
        "127.0.0.1:" +
        std::to_string(focus) +
        ";transport=tcp</conference-factory-uri></configuration-settings></user-info>"));
    auto bob = Place(BobAt(StartSippFilled("refer_after_hold_uas.xml",
                                           {{"REFERTO", "&lt;sip:meet-1@lab.test&gt;;control"}})),
                     L"1");
    bob->InitOutgoing();
    ASSERT_TRUE(AwaitMeet([&] { return bob->GetState() == State::kConnected; })) << Logs();

    std::vector<std::string> heard;
    const auto connections = std::vector<Meet::Connection>{
        meet_->ConnectOnParticipantsChanged(
            [&](const Meet::Ptr&, const auto& added, const auto& removed, const auto&) {
                heard.push_back("participants +" + std::to_string(added.size()) + " -" +
                                std::to_string(removed.size()));
            }),
        meet_->ConnectOnDisconnected([&](const Meet::Ptr&) { heard.push_back("disconnected"); }),
        meet_->ConnectOnRecordingRequestDone(
            [&](const Meet::Ptr&) { heard.push_back("recorded"); }),
    };
    ASSERT_TRUE(meet_->CanAddParticipant(nullptr));
    meet_->AddParticipant(bob);
    ASSERT_TRUE(meet_->IsActive());
    ASSERT_TRUE(AwaitMeet([&] { return meet_->GetParticipantCount() == 2; })) << Logs();
    EXPECT_EQ(heard, (std::vector<std::string>{"participants +1 -0", "participants +1 -0"}));
    EXPECT_TRUE(AwaitMeet([&] { return bob->IsTerminated(); })) << "Bob went into the meet";
    EXPECT_TRUE(meet_->HasCallId(meet_->GetCallId()));
    EXPECT_FALSE(meet_->HasCallId(bob->GetCallId()));

    meet_->SetRecording(true);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kStartRequested);
    ASSERT_TRUE(AwaitMeet([&] { return meet_->GetRecordingState() == Meet::kOn; })) << Logs();

    meet_->Disconnect(false);
    EXPECT_TRUE(AwaitMeet([&] { return !meet_->IsActive(); })) << Logs();
    EXPECT_EQ(heard.back(), "disconnected");
    EXPECT_EQ(meet_->GetState(), State::kTerminated);
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

}  // namespace
}  // namespace callstest
