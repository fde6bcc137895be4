// The meet: its leg to the conference factory, the calls moved into the conference, its
// participants, recording and end. Test calls stand for the SIP legs; virtual time runs the
// machine's timer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/proxy/adhocconfchannel.h"
#include "engine/proxy/adhocconfchannelfsm.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/virtualeventloop.h"

namespace proxytest {
namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;
using Call = std::shared_ptr<testsupport::FakeCallChannel>;
using Lines = std::vector<std::string>;
using Meet = mdl::adhocconf::IAdHocConfChannel;

std::string Names(const Meet::Participants& users) {
    std::string names;
    for (const auto& user : users)
        names += (names.empty() ? "" : ",") + orlisk::ToNarrowString(user.entity);
    return names;
}

// The conference's state as the focus reports it: entity, version, users and limits.
std::shared_ptr<mdl::AdHocConfEvent> Conference(int version, const std::vector<std::wstring>& users,
                                                int userCount = -1, int maximum = 0) {
    auto event = std::make_shared<mdl::AdHocConfEvent>();
    event->SetEntity(sip::Uri("sip:meet-1@lab.test"));
    event->SetVersion(version);
    event->SetUserCount(userCount < 0 ? static_cast<int>(users.size()) : userCount);
    event->SetMaximumUserCount(maximum);
    for (const auto& user : users) {
        mdl::AdHocConfParticipant participant;
        participant.entity = user;
        event->AddUser(participant);
    }
    return event;
}

Call ConnectedCall(const wchar_t* name) {
    auto call = std::make_shared<Call::element_type>(name);
    call->canTransfer = true;
    call->transferAnswer = mdl::ICallControl::Pending;
    call->SetState(State::kConnected);
    return call;
}

class AdHocConfChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Provision("sip:conf-factory@lab.test");
        manager_.outgoingAllowed = true;
        manager_.conferenceLeg = leg_;
        leg_->callId = L"meet-leg@lab";
        meet_ = mdl::adhocconf::CreateAdHocConfChannel(account_, manager_);
        const auto log = [this](const char* what) {
            return [this, what](const Meet::Ptr& meet) {
                EXPECT_EQ(meet.get(), meet_.get());
                heard_.push_back(what);
            };
        };
        connections_ = {
            meet_->ConnectOnConnecting(log("connecting")),
            meet_->ConnectOnDisconnected(log("disconnected")),
            meet_->ConnectOnRecordingRequestDone(log("recording-done")),
            meet_->ConnectOnParticipantsChanged([this](const Meet::Ptr&, const auto& added,
                                                       const auto& removed, const auto& remaining) {
                heard_.push_back("added " + Names(added) + " removed " + Names(removed) +
                                 " remaining " + Names(remaining));
            }),
        };
    }

    void Provision(const std::string& factory) {
        account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><configuration-settings><conference-factory-uri>" + factory +
            "</conference-factory-uri></configuration-settings></user-info>"));
    }
    // The focus answers the leg and reports its conference.
    void FocusAnswers() { leg_->SetState(State::kConnected); }
    void FocusReports(const std::shared_ptr<mdl::AdHocConfEvent>& conference) {
        leg_->conference = conference;
        leg_->SetState(leg_->GetState());
    }
    // The meet set up with `first` moved in.
    void SetUpWith(const Call& first) {
        meet_->AddParticipant(first);
        FocusAnswers();
        FocusReports(Conference(1, {L"sip:alice@lab.test"}));
        heard_.clear();
    }

    testsupport::VirtualEventLoop gui_;
    testsupport::MemorySettingsManager settings_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    testsupport::FakeLocalCallManager manager_;
    Call leg_ = std::make_shared<Call::element_type>(L"7");
    std::shared_ptr<mdl::adhocconf::AdHocConfChannel> meet_;
    std::vector<Meet::Connection> connections_;
    Lines heard_;
};

TEST_F(AdHocConfChannelTest, WithoutALegTheMeetAnswersAsEnded) {
    EXPECT_EQ(meet_->GetState(), State::kTerminated);
    EXPECT_EQ(meet_->GetStateText(), L"Disconnected");
    EXPECT_EQ(meet_->GetParticipantCount(), 0);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kNoAnswer);
    EXPECT_FALSE(meet_->IsActive());
    EXPECT_FALSE(meet_->HasCallId(L""));
    EXPECT_FALSE(meet_->HasCallId(L"meet-leg@lab"));
    EXPECT_EQ(meet_->GetCallId(), L"");
    EXPECT_FALSE(meet_->CanHold());
    EXPECT_FALSE(meet_->CanResume());
    meet_->Hold();
    meet_->Resume();
    meet_->SetRecording(true);
    EXPECT_TRUE(leg_->received.empty());
}

TEST_F(AdHocConfChannelTest, TheFirstCallSetsTheMeetUpAndIsMovedInOnItsFirstState) {
    const Call bob = ConnectedCall(L"1");
    meet_->AddParticipant(bob);
    ASSERT_EQ(manager_.conferenceCalls.size(), 1u);
    EXPECT_EQ(manager_.conferenceCalls[0].first.uri().toString(), "sip:conf-factory@lab.test");
    EXPECT_EQ(heard_, Lines{"connecting"});
    EXPECT_TRUE(meet_->IsActive());
    EXPECT_TRUE(meet_->HasCallId(L"meet-leg@lab"));
    EXPECT_EQ(meet_->GetCallId(), L"meet-leg@lab");
    EXPECT_EQ(meet_->GetPendingCount(), 1u);

    FocusAnswers();
    EXPECT_EQ(meet_->GetState(), State::kConnected);
    EXPECT_TRUE(bob->asked.empty()) << "nothing is moved before the conference is known";

    FocusReports(Conference(1, {L"sip:alice@lab.test"}));
    EXPECT_EQ(bob->asked, Lines{"transfer-to 001"});
    EXPECT_EQ(bob->transferTarget.GetNameAddr().uri().toString(), "sip:meet-1@lab.test");
    EXPECT_TRUE(bob->transferTarget.GetNameAddr().exists(sip::ExtensionParameter("control")));
    EXPECT_EQ(heard_.back(), "added sip:alice@lab.test removed  remaining ");

    FocusReports(Conference(2, {L"sip:alice@lab.test", L"sip:bob@lab.test"}));
    EXPECT_EQ(heard_.back(), "added sip:bob@lab.test removed  remaining sip:alice@lab.test");
    EXPECT_EQ(meet_->GetParticipantCount(), 2);
    FocusReports(Conference(3, {L"sip:alice@lab.test", L"sip:bob@lab.test"}));
    EXPECT_EQ(heard_.back(), "added  removed  remaining sip:alice@lab.test,sip:bob@lab.test");
    FocusReports(Conference(4, {L"sip:alice@lab.test"}));
    EXPECT_EQ(heard_.back(), "added  removed sip:bob@lab.test remaining sip:alice@lab.test");
}

TEST_F(AdHocConfChannelTest, CallsAddedBeforeTheConferenceIsKnownWaitAndGoInTogether) {
    const Call bob = ConnectedCall(L"1"), carol = ConnectedCall(L"2"), dave = ConnectedCall(L"3");
    meet_->AddParticipant(bob);
    meet_->AddParticipant(carol);
    EXPECT_EQ(manager_.conferenceCalls.size(), 1u) << "one leg for the meet";
    FocusAnswers();
    meet_->AddParticipant(dave);
    EXPECT_TRUE(carol->asked.empty());
    FocusReports(Conference(1, {L"sip:alice@lab.test"}));
    for (const Call& call : {bob, carol, dave}) EXPECT_EQ(call->asked, Lines{"transfer-to 001"});
}

// A call leaves the pending calls once its transfer has finished or it ended: later additions
// move only the new call, and the meet keeps no ended call alive.
TEST_F(AdHocConfChannelTest, OnlyTheNewCallIsMovedAndFinishedCallsAreLetGo) {
    Call bob = ConnectedCall(L"1");
    const std::weak_ptr<Call::element_type> bobAlive = bob;
    SetUpWith(bob);
    bob->FireTransferCompleted(200, L"meet-1");
    EXPECT_EQ(meet_->GetPendingCount(), 0u);
    bob.reset();
    EXPECT_TRUE(bobAlive.expired()) << "the meet let the moved call go";

    const Call carol = ConnectedCall(L"2");
    meet_->AddParticipant(carol);
    EXPECT_EQ(carol->asked, Lines{"transfer-to 001"});
    const Call dave = ConnectedCall(L"3");
    meet_->AddParticipant(dave);
    EXPECT_EQ(carol->asked, Lines{"transfer-to 001"}) << "a transfer under way is not repeated";
    carol->End();
    dave->FireTransferCompleted(200, L"meet-1");
    EXPECT_EQ(meet_->GetPendingCount(), 0u);

    const Call refusing = ConnectedCall(L"4");
    refusing->transferAnswer = mdl::ICallControl::NotAllowed;
    meet_->AddParticipant(refusing);
    EXPECT_EQ(refusing->asked, Lines{"transfer-to 001"});
    EXPECT_EQ(meet_->GetPendingCount(), 0u) << "a refused transfer is not retried";
}

TEST_F(AdHocConfChannelTest, TheMeetEndsAsAskedInEachState) {
    struct Case {
        const char* name;
        int answeredSteps;  // 0 connecting, 1 answered, 2 conference known
        bool park;
        const char* legAsked;
        bool endsAtOnce;
    };
    const Case cases[] = {
        {"connecting, park ignored", 0, true, "hangup-request", true},
        {"answered", 1, false, "hangup-request", false},
        {"connected, hang up", 2, false, "hangup-request", false},
        {"connected, park", 2, true, "park", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leg_ = std::make_shared<Call::element_type>(L"7");
        manager_.conferenceLeg = leg_;
        const Call bob = ConnectedCall(L"1");
        meet_->AddParticipant(bob);
        if (c.answeredSteps >= 1) FocusAnswers();
        if (c.answeredSteps >= 2) FocusReports(Conference(1, {L"sip:alice@lab.test"}));
        heard_.clear();
        meet_->Disconnect(c.park);
        EXPECT_EQ(leg_->received.back(), c.legAsked);
        EXPECT_EQ(meet_->IsActive(), !c.endsAtOnce);
        leg_->End();
        EXPECT_FALSE(meet_->IsActive());
        EXPECT_EQ(meet_->GetPendingCount(), 0u);
        EXPECT_EQ(meet_->GetParticipantCount(), 0);
        EXPECT_EQ(heard_, Lines{"disconnected"});
    }
}

TEST_F(AdHocConfChannelTest, ALegThatFailsEndsTheMeetAndALaterCallStartsAnother) {
    const Call bob = ConnectedCall(L"1");
    meet_->AddParticipant(bob);
    heard_.clear();
    leg_->SetState(State::kFailed);
    EXPECT_EQ(heard_, Lines{"disconnected"});
    EXPECT_FALSE(meet_->IsActive());
    EXPECT_EQ(meet_->GetPendingCount(), 0u);
    EXPECT_TRUE(bob->asked.empty());

    leg_ = std::make_shared<Call::element_type>(L"8");
    manager_.conferenceLeg = leg_;
    meet_->AddParticipant(bob);
    EXPECT_EQ(manager_.conferenceCalls.size(), 2u);
    EXPECT_TRUE(meet_->IsActive());
}

TEST_F(AdHocConfChannelTest, WithoutAUsableFactoryNoMeetIsMadeUntilOneIsProvisioned) {
    for (const char* factory : {"", "not an address"}) {
        SCOPED_TRACE(factory);
        Provision(factory);
        meet_->AddParticipant(ConnectedCall(L"1"));
        EXPECT_TRUE(manager_.conferenceCalls.empty());
        EXPECT_FALSE(meet_->IsActive());
        EXPECT_EQ(meet_->GetPendingCount(), 0u);
    }
    Provision("sip:conf-factory@lab.test");
    meet_->AddParticipant(ConnectedCall(L"1"));
    EXPECT_EQ(manager_.conferenceCalls.size(), 1u);
}

TEST_F(AdHocConfChannelTest, ACallMayBeAddedOnlyWhenTheMeetCanTakeIt) {
    const Call bob = ConnectedCall(L"1");
    EXPECT_TRUE(meet_->CanAddParticipant(bob));
    EXPECT_TRUE(meet_->CanAddParticipant(nullptr));
    bob->canTransfer = false;
    EXPECT_FALSE(meet_->CanAddParticipant(bob));
    EXPECT_TRUE(meet_->CanAddParticipant(nullptr));
    bob->canTransfer = true;
    manager_.outgoingAllowed = false;
    EXPECT_FALSE(meet_->CanAddParticipant(bob)) << "the manager is busy with another call";
    manager_.outgoingAllowed = true;
    Provision("");
    EXPECT_FALSE(meet_->IsAvailable());
    EXPECT_FALSE(meet_->CanAddParticipant(bob));
    Provision("sip:conf-factory@lab.test");

    struct Case {
        int users, maximum;
        bool canAdd;
    };
    SetUpWith(ConnectedCall(L"2"));
    int version = 1;
    for (const Case& c :
         {Case{5, 5, false}, Case{4, 5, true}, Case{3, 0, false}, Case{0, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.users) + " of " + std::to_string(c.maximum));
        FocusReports(Conference(++version, {L"sip:alice@lab.test"}, c.users, c.maximum));
        EXPECT_EQ(meet_->CanAddParticipant(bob), c.canAdd);
    }
    FocusReports(Conference(++version, {L"sip:alice@lab.test", L"sip:bob@lab.test"}));
    meet_->SetRecording(true);
    leg_->FireRecordingDone(true, true, -1);
    ASSERT_EQ(meet_->GetRecordingState(), Meet::kOn);
    EXPECT_FALSE(meet_->CanAddParticipant(bob)) << "a recorded meet takes nobody";
}

TEST_F(AdHocConfChannelTest, RecordingIsAskedOnceAndFollowsTheServersAnswer) {
    SetUpWith(ConnectedCall(L"1"));
    FocusReports(Conference(2, {L"sip:alice@lab.test", L"sip:bob@lab.test"}));
    heard_.clear();
    meet_->SetRecording(true);
    meet_->SetRecording(true);
    EXPECT_EQ(leg_->received, Lines{"record"});
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kStartRequested);
    leg_->FireRecordingDone(true, true, -1);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOn);
    EXPECT_EQ(heard_, Lines{"recording-done"});

    meet_->SetRecording(false);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kStopRequested);
    leg_->FireRecordingDone(false, true, -1);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOff);
    meet_->SetRecording(false);
    EXPECT_EQ(leg_->received, (Lines{"record", "stop-recording"})) << "already off";

    meet_->SetRecording(true);
    leg_->FireRecordingDone(true, false, 488);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOff) << "a refused start";

    FocusReports(Conference(3, {L"a", L"b", L"c"}));
    meet_->SetRecording(true);
    EXPECT_EQ(leg_->received.size(), 3u) << "a meet of three is not recorded";
}

// Holding the meet stops its recording, and only while it records: a leg never asked to record
// has nothing to stop and would never answer.
TEST_F(AdHocConfChannelTest, HoldingTheMeetStopsItsRecordingOnlyWhileItRecords) {
    SetUpWith(ConnectedCall(L"1"));
    leg_->SetState(State::kHolding);
    EXPECT_EQ(leg_->received, Lines{}) << "never asked to record";
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kNoAnswer);
    meet_->SetRecording(false);
    EXPECT_EQ(leg_->received, Lines{});
    meet_->SetRecording(true);
    leg_->FireRecordingDone(true, true, -1);
    ASSERT_EQ(meet_->GetRecordingState(), Meet::kOn);
    leg_->SetState(State::kHolding);
    EXPECT_EQ(leg_->received, (Lines{"record", "stop-recording"}));
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kStopRequested);
    leg_->FireRecordingDone(false, true, -1);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOff);
    leg_->SetState(State::kHolding);
    EXPECT_EQ(leg_->received, (Lines{"record", "stop-recording"})) << "already off";
}

// A request the server never answers fails after the limit; recording can be asked again.
TEST_F(AdHocConfChannelTest, AnUnansweredRecordingRequestFailsAfterTheLimit) {
    SetUpWith(ConnectedCall(L"1"));
    meet_->SetRecording(true);
    gui_.AdvanceBy(std::chrono::milliseconds(
        mdl::adhocconf::AdHocConfChannelFsm::kRecordingAnswerLimitMs - 1));
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kStartRequested);
    EXPECT_TRUE(heard_.empty());
    gui_.AdvanceBy(1ms);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOff);
    EXPECT_EQ(heard_, Lines{"recording-done"});
    leg_->FireRecordingDone(true, true, -1);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOff) << "a late answer changes nothing";

    meet_->SetRecording(true);
    EXPECT_EQ(leg_->received, (Lines{"record", "record"}));
    leg_->FireRecordingDone(true, true, -1);
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOn);
    gui_.AdvanceBy(
        std::chrono::milliseconds(mdl::adhocconf::AdHocConfChannelFsm::kRecordingAnswerLimitMs));
    EXPECT_EQ(meet_->GetRecordingState(), Meet::kOn) << "an answered request has no limit";
}

TEST_F(AdHocConfChannelTest, HoldAndResumeGoToTheLeg) {
    SetUpWith(ConnectedCall(L"1"));
    meet_->Hold();
    meet_->Resume();
    EXPECT_EQ(leg_->received, (Lines{"hold-click", "resume-click"}));
}

TEST_F(AdHocConfChannelTest, ARemoteConferenceIsPickedUpWithoutMovingCalls) {
    mdl::ReplaceCallInfo replace;
    meet_->PickupRemoteConference(sip::NameAddr("<sip:meet-9@lab.test>"), nullptr, &replace);
    ASSERT_EQ(manager_.conferenceCalls.size(), 1u);
    EXPECT_EQ(manager_.conferenceCalls[0].first.uri().toString(), "sip:meet-9@lab.test");
    EXPECT_EQ(heard_, Lines{"connecting"});
    FocusAnswers();
    FocusReports(Conference(1, {L"sip:alice@lab.test", L"sip:zoe@lab.test"}));
    EXPECT_EQ(meet_->GetParticipantCount(), 2);
}

}  // namespace
}  // namespace proxytest
