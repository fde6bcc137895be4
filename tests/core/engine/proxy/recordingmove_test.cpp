// Recording a call whose session cannot record: the call moves into a recorded conference on
// the server (a call to the conference factory, a REFER of the far end to the conference) and
// back (a call that replaces the far end's leg there), behind the same proxy. Test calls stand
// for the SIP legs; virtual time runs the proxy's timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/proxy/connectingmrs.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "engine/proxy/proxycallchannelfactory.h"
#include "engine/proxy/stoppingrecording.h"
#include "engine/remotesettings/remotesettings.h"
#include "fakechannelfactory.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/virtualeventloop.h"

namespace proxytest {
namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;
using Call = std::shared_ptr<testsupport::FakeCallChannel>;
using Lines = std::vector<std::string>;

// The conference state a server reports: its entity and each user's leg (entity, Call-ID).
std::shared_ptr<mdl::AdHocConfEvent> Conference(
    const char* entity, const std::vector<std::pair<std::wstring, std::wstring>>& legs) {
    auto event = std::make_shared<mdl::AdHocConfEvent>();
    if (entity != nullptr) event->SetEntity(sip::Uri(entity));
    for (const auto& [user, callId] : legs) {
        mdl::AdHocConfParticipant participant;
        participant.entity = user;
        participant.endpoints.push_back(
            {user, L"connected", L"to-" + callId, L"from-" + callId, callId});
        event->AddUser(participant);
    }
    return event;
}

class RecordingMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><configuration-settings><conference-factory-uri>sip:conf@lab.test"
            "</conference-factory-uri></configuration-settings></user-info>"));
        mdl::OutgoingCallRequest request;
        request.name = L"4";
        request.target = sip::NameAddr("<sip:bob@lab.test>");
        proxy_ = wrapping_.CreateOutgoing(request);
        base_ = factory_->outgoing.back();
        base_->recordingAvailability = 0;
        base_->transferAnswer = mdl::ICallControl::Pending;
        base_->SetState(State::kConnected);
        connections_ = {
            proxy_->ConnectRecordingRequestDone([this](const auto&, bool start, bool ok, int code) {
                heard_.push_back(std::string(start ? "start " : "stop ") +
                                 (ok ? "succeeded " : "failed ") + std::to_string(code));
            }),
            proxy_->ConnectTerminated(
                [this](auto&, sip::TerminatedReason, int) { heard_.push_back("terminated"); }),
            proxy_->ConnectStateChanged([this](const auto& call) {
                heard_.push_back("state " + std::to_string(call->GetState()));
            }),
        };
        heard_.clear();
    }

    // Recording asked for; the call to the recording server is made and started.
    Call StartMove() {
        proxy_->SetRecording(true);
        if (factory_->outgoing.size() < 2) return nullptr;
        Call recording = factory_->outgoing.back();
        gui_.AdvanceBy(10ms);
        return recording;
    }
    // The server answers and names its conference, where the far end is to be referred.
    void ServerConnects(const Call& recording) {
        recording->conference = Conference("sip:conf-7@lab.test", {});
        recording->SetState(State::kConnected);
    }
    // The whole move, up to recording in the conference.
    Call MoveIn() {
        Call recording = StartMove();
        ServerConnects(recording);
        base_->FireTransferCompleted(200, L"conf-7");
        recording->recordingAvailability = 1;
        // The conference now holds our leg and the far end's.
        recording->conference = Conference(
            "sip:conf-7@lab.test",
            {{L"sip:me@lab.test", recording->callId}, {L"sip:bob@lab.test", L"bob-leg"}});
        heard_.clear();
        return recording;
    }

    testsupport::VirtualEventLoop gui_;
    testsupport::MemorySettingsManager settings_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    std::shared_ptr<FakeChannelFactory> factory_ = std::make_shared<FakeChannelFactory>();
    mdl::ProxyCallChannelFactory wrapping_{account_, factory_};
    std::shared_ptr<mdl::ILocalCallChannel> proxy_;
    Call base_;
    std::vector<mdl::ICallControl::Connection> connections_;
    Lines heard_;
};

TEST_F(RecordingMoveTest, TheCallMovesIntoTheRecordedConferenceAndKeepsItsIdentity) {
    const Call recording = StartMove();
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->remote.uri().toString(), "sip:conf@lab.test;x-recording");
    EXPECT_EQ(recording->asked, Lines{"start"});
    // While the move is set up the call shows connected, recording starting, and takes no hold
    // or park.
    EXPECT_EQ(proxy_->GetState(), State::kConnected);
    EXPECT_EQ(proxy_->GetStateText(), L"Connected");
    EXPECT_EQ(proxy_->GetRecordingState(), 2);
    base_->received.clear();
    proxy_->Hold();
    proxy_->ParkClick();
    EXPECT_TRUE(base_->received.empty());

    ServerConnects(recording);
    // Referred at once, without holding it first; the move ends on the final NOTIFY.
    EXPECT_EQ(base_->asked.back(), "refer 01");
    const sip::NameAddr target = base_->transferTarget.GetNameAddr();
    EXPECT_EQ(target.uri().toString(), "sip:conf-7@lab.test;x-recording");
    EXPECT_TRUE(target.exists(sip::ExtensionParameter("isfocus")));
    EXPECT_NE(base_->alertHandler, nullptr) << "the base call ends without a sound";

    // A provisional answer changes nothing; the final 2xx completes the move.
    base_->FireTransferCompleted(183, L"conf-7");
    EXPECT_EQ(proxy_->GetCallId(), base_->callId);
    base_->FireTransferCompleted(200, L"conf-7");
    EXPECT_EQ(proxy_->GetCallId(), recording->callId);
    EXPECT_EQ(proxy_->GetName(), L"4");
    EXPECT_EQ(proxy_->GetRemoteNameAddr().uri().toString(), "sip:bob@lab.test");
    EXPECT_EQ(recording->received.back(), "record");
    EXPECT_FALSE(proxy_->CanHold());
    EXPECT_TRUE(heard_.empty() || heard_.back() != "start failed 0");
}

// Stopping picks the far end out of the conference with a call that replaces its leg there;
// once that call connects it carries the conversation and the stop is reported.
TEST_F(RecordingMoveTest, StoppingPicksTheFarEndBackWithACallThatReplacesItsLeg) {
    const Call recording = MoveIn();
    proxy_->SetRecording(false);
    ASSERT_EQ(factory_->outgoing.size(), 3u);
    const Call pickup = factory_->outgoing.back();
    EXPECT_EQ(pickup->remote.uri().toString(), "sip:bob@lab.test");
    ASSERT_TRUE(factory_->replaces.back().has_value());
    EXPECT_EQ(factory_->replaces.back()->callId, "bob-leg");
    // bob called the conference: its tag is the leg's from-tag, and the Replaces it receives
    // names that as the to-tag, its own.
    EXPECT_EQ(factory_->replaces.back()->toTag, "from-bob-leg");
    EXPECT_EQ(factory_->replaces.back()->fromTag, "to-bob-leg");
    EXPECT_EQ(proxy_->GetRecordingState(), 1);
    EXPECT_EQ(proxy_->GetState(), State::kConnected);
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(pickup->asked, Lines{"start"});

    pickup->SetState(State::kAlerting);
    EXPECT_TRUE(heard_.empty()) << "the pick-up's progress is not the call's";
    pickup->SetState(State::kConnected);
    EXPECT_EQ(heard_, Lines{"stop succeeded 0"});
    EXPECT_EQ(proxy_->GetCallId(), pickup->callId);
    EXPECT_EQ(proxy_->GetName(), L"4");
    // The conversation runs on the pick-up call now.
    pickup->SetState(State::kOnHold);
    EXPECT_EQ(heard_.back(), "state 6");
    proxy_->HangupClick();
    EXPECT_EQ(pickup->asked.back(), "hangup");
}

// Each way the move can fail reports the start failed and leaves the call on its own channel,
// with the recording call hung up.
TEST_F(RecordingMoveTest, AFailedMoveReportsTheStartFailedAndKeepsTheCall) {
    struct Case {
        const char* name;
        std::function<void(const Call&)> fail;
        bool recordingHungUp;
    };
    const Case cases[] = {
        {"the server refuses",
         [this](const Call& rec) { rec->End(sip::TerminatedReason::Rejected, 486); }, false},
        {"the server names no conference in time",
         [this](const Call& rec) {
             rec->SetState(State::kConnected);
             gui_.AdvanceBy(std::chrono::milliseconds(mdl::ConnectingMrs::kSetupLimitMs));
             EXPECT_EQ(rec->received.back(), "hangup-request");
             rec->End(sip::TerminatedReason::LocalBye, 0);
         },
         true},
        {"the far end refuses the transfer",
         [this](const Call& rec) {
             ServerConnects(rec);
             base_->FireTransferCompleted(486, L"conf-7");
             EXPECT_EQ(rec->received.back(), "hangup-request");
             rec->End(sip::TerminatedReason::LocalBye, 0);
         },
         true},
        {"the transfer cannot start",
         [this](const Call& rec) {
             base_->transferAnswer = mdl::ICallControl::NotAllowed;
             ServerConnects(rec);
             gui_.AdvanceBy(10ms);
             EXPECT_EQ(rec->received.back(), "hangup-request");
             rec->End(sip::TerminatedReason::LocalBye, 0);
         },
         true},
        {"the transfer fails",
         [this](const Call& rec) {
             ServerConnects(rec);
             base_->FireTransferFailed();
         },
         true},
    };
    for (const Case& c : cases) {
        SetUp();
        const Call recording = StartMove();
        ASSERT_NE(recording, nullptr) << c.name;
        c.fail(recording);
        EXPECT_EQ(heard_.back(), "start failed 0") << c.name;
        EXPECT_EQ(recording->received.back() == "hangup-request", c.recordingHungUp) << c.name;
        EXPECT_EQ(proxy_->GetCallId(), base_->callId) << c.name;
        EXPECT_EQ(proxy_->GetRecordingState(), 0) << c.name;
        // The call goes on as before: its own state again, and hold reaches it.
        base_->received.clear();
        proxy_->Hold();
        EXPECT_EQ(base_->received, Lines{"hold"}) << c.name;
    }
}

TEST_F(RecordingMoveTest, WithoutAConferenceFactoryRecordingIsRefusedAtOnce) {
    account_.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings></configuration-settings></user-info>"));
    proxy_->SetRecording(true);
    EXPECT_EQ(factory_->outgoing.size(), 1u);
    EXPECT_EQ(heard_, Lines{"start failed 0"});
}

// The far end hangs up while the server is still being called: the recording call goes too,
// and the call ends once both legs have.
TEST_F(RecordingMoveTest, TheFarEndHangingUpDuringTheMoveEndsBothLegs) {
    const Call recording = StartMove();
    base_->SetState(State::kDisconnected);
    EXPECT_EQ(recording->received.back(), "hangup-request");
    EXPECT_EQ(proxy_->GetState(), State::kDisconnected);
    base_->SetState(State::kTerminated);
    base_->End();
    EXPECT_EQ(heard_.back(), "state 11") << "one leg still runs";
    recording->SetState(State::kTerminated);
    recording->End();
    EXPECT_EQ(heard_.back(), "terminated");
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "start failed 0"), 0);
}

// Stopping never leaves the user with a call they cannot end or that records forever unseen:
// hang-up ends it, and a pick-up that fails, cannot be made or is not taken in time returns to
// recording with the stop reported failed.
TEST_F(RecordingMoveTest, AStopThatCannotPickUpReturnsToRecordingAndHangUpStillEnds) {
    struct Case {
        const char* name;
        // Set up before the stop; null when the conference lists no other leg.
        bool farEndListed;
        std::function<void(const Call& pickup)> fail;
    };
    const Case cases[] = {
        {"no leg to pick up", false, nullptr},
        {"the pick-up fails", true,
         [this](const Call& pickup) { pickup->SetState(State::kFailed); }},
        {"the pick-up is not taken in time", true,
         [this](const Call& pickup) {
             gui_.AdvanceBy(std::chrono::milliseconds(mdl::StoppingRecording::kPickupLimitMs));
             EXPECT_EQ(pickup->received.back(), "hangup-request");
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        const Call recording = MoveIn();
        if (!c.farEndListed)
            recording->conference =
                Conference("sip:conf-7@lab.test", {{L"sip:me@lab.test", recording->callId}});
        const std::size_t before = factory_->outgoing.size();
        proxy_->SetRecording(false);
        if (c.fail) {
            ASSERT_EQ(factory_->outgoing.size(), before + 1) << c.name;
            gui_.AdvanceBy(10ms);
            c.fail(factory_->outgoing.back());
        } else {
            EXPECT_EQ(factory_->outgoing.size(), before) << c.name;
        }
        EXPECT_EQ(heard_.back(), "stop failed 0") << c.name;
        EXPECT_EQ(proxy_->GetCallId(), recording->callId) << c.name;
        // Back in the conference, the recording call carries the call and its hang-up.
        recording->received.clear();
        proxy_->HangupClick();
        EXPECT_EQ(recording->received, Lines{"hangup"}) << c.name;
    }
}

TEST_F(RecordingMoveTest, HangingUpWhileStoppingEndsTheCall) {
    const Call recording = MoveIn();
    proxy_->SetRecording(false);
    const Call pickup = factory_->outgoing.back();
    proxy_->HangupClick();
    EXPECT_EQ(recording->received.back(), "hangup");
    EXPECT_EQ(pickup->received.back(), "hangup-request");
    recording->SetState(State::kDisconnecting);
    EXPECT_EQ(proxy_->GetState(), State::kDisconnecting);
    EXPECT_EQ(proxy_->GetStateText(), recording->GetStateText());
    EXPECT_EQ(heard_.back(), "state 10");
    // The pick-up's end is not the call's; the recording call's is.
    pickup->End();
    EXPECT_NE(heard_.back(), "terminated");
    EXPECT_FALSE(proxy_->IsTerminated());
    recording->SetState(State::kTerminated);
    recording->End();
    EXPECT_EQ(heard_.back(), "terminated");
    EXPECT_TRUE(proxy_->IsTerminated());
    gui_.AdvanceBy(std::chrono::milliseconds(mdl::StoppingRecording::kPickupLimitMs));
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "stop failed 0"), 0);
}

// A call placed into a recording conference ("ad-hoc-conf-id" in its target) is its own
// recording call: it starts itself, counts its conversation from its creation, and is recorded
// once the conference reports it with one other party; otherwise it is an ordinary call.
TEST_F(RecordingMoveTest, ACallIntoARecordingConferenceIsItsOwnRecordingCall) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::wstring>> users;
        bool recorded;
    };
    const Case cases[] = {
        {"two users", {{L"sip:me@lab.test", L"own"}, {L"sip:bob@lab.test", L"bob-leg"}}, true},
        {"three users",
         {{L"sip:me@lab.test", L"own"}, {L"sip:bob@lab.test", L"b"}, {L"sip:eve@lab.test", L"e"}},
         false},
        {"alone", {{L"sip:me@lab.test", L"own"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mdl::OutgoingCallRequest request;
        request.name = L"9";
        request.target = sip::NameAddr("<sip:conf-7@lab.test;ad-hoc-conf-id=m-7>");
        const auto proxy = wrapping_.CreateOutgoing(request);
        const Call call = factory_->outgoing.back();
        Lines heard;
        const auto onState = proxy->ConnectStateChanged(
            [&](const auto& p) { heard.push_back("state " + std::to_string(p->GetState())); });
        gui_.AdvanceBy(1s);
        EXPECT_GT(proxy->GetDuration(), boost::posix_time::time_duration(0, 0, 0))
            << "the conversation counts from the creation";
        proxy->InitOutgoing();
        EXPECT_EQ(call->asked, Lines{"start"}) << "the call started itself, once";
        EXPECT_EQ(proxy->GetRecordingState(), 0);

        call->SetState(State::kAlerting);
        EXPECT_EQ(proxy->GetState(), State::kAlerting);
        call->conference = Conference("sip:conf-7@lab.test", c.users);
        call->SetState(State::kConnected);
        EXPECT_EQ(proxy->GetState(), State::kConnected);
        EXPECT_EQ(call->received.back() == "record", c.recorded) << call->received.back();
        EXPECT_EQ(std::dynamic_pointer_cast<mdl::LocalCallChannelProxy>(proxy)->GetCurrentChannel(),
                  call);
        if (!c.recorded) {
            // An ordinary call from now on: its states pass through, the marker ignored.
            call->SetState(State::kOnHold);
            EXPECT_EQ(heard.back(), "state 6");
        }
        proxy->HangupClick();
        EXPECT_EQ(std::count(call->received.begin(), call->received.end(), "hangup"), 1);
    }
}

}  // namespace
}  // namespace proxytest
