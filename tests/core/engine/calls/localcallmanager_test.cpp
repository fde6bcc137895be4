// The local call manager and its call-creation machine with test calls: creation, the list of
// calls, hold and resume batches, removal, and the voice engine's lifetime, under virtual time.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/calls/callcontroller.h"
#include "engine/core/ilocalcallchannel.h"
#include "localcallmanagerfixture.h"
#include "support/wrongthread.h"

namespace callmanagertest {
namespace {

using namespace std::chrono_literals;
using mdl::ICallControl;
using mdl::ILocalCallChannel;

const sip::NameAddr kBob("<sip:bob@example.com>");
const sip::NameAddr kCarol("<sip:carol@example.com>");

TEST_F(LocalCallManagerTest, NoCallIsCreatedBeforeStartOrAfterStop) {
    EXPECT_FALSE(manager->CreateOutgoing(kBob, false));
    EXPECT_FALSE(manager->CreateConferenceCall(kBob, nullptr));
    EXPECT_EQ(enginesMade, 0);
    manager->Start();
    EXPECT_TRUE(manager->CreateOutgoing(kBob, false));
    manager->Stop();
    EXPECT_FALSE(manager->CreateOutgoing(kCarol, false));
    EXPECT_EQ(factory->outgoing.size(), 1u);
}

TEST_F(LocalCallManagerTest, AnOutgoingCallIsListedAnnouncedAndStartedAtOnce) {
    manager->Start();
    auto call = manager->CreateOutgoing(kBob, false);
    ASSERT_TRUE(call);
    EXPECT_EQ(heard, (Lines{"created " + Name(call)}));
    EXPECT_EQ(Of(call).asked, (Lines{"start"}));
    EXPECT_EQ(manager->GetCall(call->GetName()), call);
    EXPECT_EQ(manager->GetCallsCount(), 1u);
    ASSERT_EQ(factory->outgoing.size(), 1u);
    const auto& request = factory->outgoing[0];
    EXPECT_EQ(request.target.uri().toString(), "sip:bob@example.com");
    EXPECT_EQ(request.direction, mdl::kRtpSendRecv);
    EXPECT_EQ(request.encryption, mdl::kSrtpNone);  // "off" is provisioned
    EXPECT_FALSE(request.intercom);
    EXPECT_FALSE(request.conferenceCall);
    EXPECT_TRUE(request.voiceEngine);
}

// The level comes from the account's security manager, whose default is no SRTP.
TEST_F(LocalCallManagerTest, NewCallsAskForTheAccountsSrtpLevel) {
    struct Case {
        const char* security;
        mdl::PreferedRTPEncryptionLevel level;
    };
    const Case cases[] = {
        {"<srtp-support>prefer</srtp-support>", mdl::kSrtpOffered},
        {"<srtp-support>mandatory</srtp-support>", mdl::kSrtpRequired},
        {"<srtp-support>Prefer</srtp-support>", mdl::kSrtpNone},
        {"", mdl::kSrtpNone},
    };
    manager->Start();
    for (const Case& c : cases) {
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            std::string("<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
                        "</codecs></configuration-settings><security-settings>") +
            c.security + "</security-settings></user-info>"));
        const auto call = manager->CreateOutgoing(kBob, false);
        ASSERT_TRUE(call) << c.security;
        EXPECT_EQ(factory->outgoing.back().encryption, c.level) << c.security;
        Of(call).holdState = ICallControl::Pending;  // answered: the next call may start
    }
}

TEST_F(LocalCallManagerTest, ACallCreatedWithoutStartWaitsForItsCaller) {
    manager->Start();
    auto call = manager->CreateOutgoing(kBob, nullptr, false, mdl::kRtpSendOnly,
                                        mdl::AnswerMode::Auto, false);
    ASSERT_TRUE(call);
    EXPECT_TRUE(Of(call).asked.empty());
    EXPECT_EQ(factory->outgoing[0].direction, mdl::kRtpSendOnly);
    EXPECT_EQ(factory->outgoing[0].answerMode, mdl::AnswerMode::Auto);
    EXPECT_FALSE(manager->CreateOutgoing(kBob, nullptr, true, 7, mdl::AnswerMode::Normal, false))
        << "a direction outside 0..3 is refused";
}

TEST_F(LocalCallManagerTest, ChannelNamesFollowOneCounterAcrossCalls) {
    manager->Start();
    factory->configure = [](Call& c) { c.holdState = ICallControl::Pending; };
    const auto first = manager->CreateOutgoing(kBob, false);
    const auto second = manager->CreateOutgoing(kCarol, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::stoul(second->GetName()), std::stoul(first->GetName()) + 1);
}

TEST_F(LocalCallManagerTest, ASecondOutgoingCallWaitsUntilTheFirstIsAnswered) {
    manager->Start();
    auto first = manager->CreateOutgoing(kBob, false);  // calling: cannot be held
    ASSERT_TRUE(first);
    EXPECT_FALSE(manager->GetOutgoingCallState());
    EXPECT_FALSE(manager->CreateOutgoing(kCarol, false));
    EXPECT_FALSE(manager->GetIncomingCallState());
    Of(first).holdState = ICallControl::Pending;  // answered
    EXPECT_TRUE(manager->CreateOutgoing(kCarol, false));
}

TEST_F(LocalCallManagerTest, HoldingOthersSendsTheInviteOnlyAfterTheOtherCallIsHeld) {
    manager->Start();
    auto connected = ConnectedCall();
    heard.clear();
    auto call = manager->CreateOutgoing(kCarol, true);
    ASSERT_TRUE(call);
    EXPECT_EQ(heard, (Lines{"created " + Name(call)}));
    EXPECT_EQ(connected->asked, (Lines{"hold"}));
    EXPECT_TRUE(Of(call).asked.empty()) << "no INVITE before the hold";
    EXPECT_FALSE(manager->GetOutgoingCallState()) << "the machine is busy";
    connected->heldLocally = true;
    connected->FireHoldSucceeded();
    EXPECT_EQ(Of(call).asked, (Lines{"start"}));
    Of(call).holdState = ICallControl::Pending;
    EXPECT_TRUE(manager->GetOutgoingCallState());
}

TEST_F(LocalCallManagerTest, AFailedHoldAbandonsTheNewCallWhichLeavesTheList) {
    manager->Start();
    auto connected = ConnectedCall();
    auto call = manager->CreateOutgoing(kCarol, true);
    ASSERT_TRUE(call);
    connected->FireHoldFailed();
    EXPECT_EQ(Of(call).asked, (Lines{"hangup"}));
    heard.clear();
    Of(call).End();  // the hang-up of an unstarted call removes it
    advance(20ms);
    EXPECT_EQ(heard, (Lines{"terminated " + Name(call)}));
    EXPECT_FALSE(manager->GetCall(call->GetName()));
    EXPECT_TRUE(manager->GetOutgoingCallState()) << "the machine is idle again";
}

TEST_F(LocalCallManagerTest, AHoldRefusedOutrightAbandonsTheNewCallAtOnce) {
    manager->Start();
    auto connected = ConnectedCall();
    connected->holdAnswer = ICallControl::NotAllowed;
    auto call = manager->CreateOutgoing(kCarol, true);
    ASSERT_TRUE(call);
    EXPECT_EQ(Of(call).asked, (Lines{"hangup"}));
    Of(call).holdState = ICallControl::Done;  // ended meanwhile
    EXPECT_TRUE(manager->GetOutgoingCallState()) << "the machine is idle again";
}

TEST_F(LocalCallManagerTest, NothingIsHeldForRingingOrHeldCallsOrAConferenceCall) {
    manager->Start();
    auto held = ConnectedCall();
    held->heldLocally = true;
    factory->configure = [](Call& c) {
        c.incomingUnanswered = true;
        c.holdState = ICallControl::NotAllowed;
    };
    auto ringing = manager->CreateOutgoing(kBob, nullptr, false, 2, mdl::AnswerMode::Normal, false);
    factory->configure = nullptr;
    ASSERT_TRUE(ringing);
    auto call = manager->CreateOutgoing(kCarol, true);
    ASSERT_TRUE(call);
    EXPECT_EQ(Of(call).asked, (Lines{"start"}));
    EXPECT_EQ(Of(ringing).asked, (Lines{"silence"})) << "placing a call silences the ringer";
    EXPECT_TRUE(held->asked.empty());

    held->heldLocally = false;
    Of(call).holdState = ICallControl::Pending;
    auto conference =
        manager->CreateConferenceCall(sip::NameAddr("<sip:conf@example.com>"), nullptr);
    ASSERT_TRUE(conference);
    EXPECT_TRUE(factory->outgoing.back().conferenceCall);
    EXPECT_TRUE(held->asked.empty());
}

TEST_F(LocalCallManagerTest, AnIntercomTargetIsExactlyIntercomTrue) {
    manager->Start();
    factory->configure = [](Call& c) { c.holdState = ICallControl::Pending; };
    manager->CreateOutgoing(sip::NameAddr("<sip:bob@example.com;intercom=true>"), false);
    manager->CreateOutgoing(sip::NameAddr("<sip:bob@example.com;intercom=TRUE>"), false);
    manager->CreateOutgoing(sip::NameAddr("<sip:bob@example.com;intercom=trueish>"), false);
    ASSERT_EQ(factory->outgoing.size(), 3u);
    EXPECT_TRUE(factory->outgoing[0].intercom);
    EXPECT_FALSE(factory->outgoing[1].intercom);
    EXPECT_FALSE(factory->outgoing[2].intercom);
}

TEST_F(LocalCallManagerTest, AVoiceEngineErrorWhileBuildingCreatesNothing) {
    manager->Start();
    factory->failWithGips = true;
    EXPECT_FALSE(manager->CreateOutgoing(kBob, false));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(manager->GetCallsCount(), 0u);
    EXPECT_TRUE(manager->GetOutgoingCallState()) << "the machine is idle again";
    factory->failWithGips = false;
    EXPECT_TRUE(manager->CreateOutgoing(kBob, false));
}

TEST_F(LocalCallManagerTest, WithoutAVoiceEngineNoCallIsCreatedUntilOneCanBeMade) {
    manager->Start();
    soundUsable = false;
    EXPECT_FALSE(manager->CreateOutgoing(kBob, false));
    EXPECT_TRUE(factory->outgoing.empty());
    soundUsable = true;
    EXPECT_TRUE(manager->CreateOutgoing(kBob, false));
}

TEST_F(LocalCallManagerTest, TheVoiceEngineLivesOnlyWhileSomeoneHoldsIt) {
    manager->Start();
    auto engine = manager->GetVoiceEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(manager->GetVoiceEngine(), engine);
    EXPECT_EQ(enginesMade, 1);
    engine.reset();
    EXPECT_TRUE(manager->GetVoiceEngine());
    EXPECT_EQ(enginesMade, 2);
}

TEST_F(LocalCallManagerTest, AHoldBatchOfCallsThatHoldAtOnceReportsOnTheNextTurn) {
    manager->Start();
    auto first = ConnectedCall();
    auto second = ConnectedCall();
    first->holdAnswer = second->holdAnswer = ICallControl::Done;
    heard.clear();
    manager->HoldCalls(L"");
    EXPECT_TRUE(heard.empty()) << "never from inside the run";
    EXPECT_FALSE(manager->GetIncomingCallState());
    advance(10ms);
    EXPECT_EQ(heard, (Lines{"held"}));
    EXPECT_TRUE(manager->GetIncomingCallState());
}

TEST_F(LocalCallManagerTest, AHoldBatchReportsWhenTheLastAwaitedCallHasHeld) {
    manager->Start();
    auto first = ConnectedCall();
    auto second = ConnectedCall();
    heard.clear();
    manager->HoldCalls(L"");
    EXPECT_EQ(first->asked, (Lines{"hold"}));
    EXPECT_EQ(second->asked, (Lines{"hold"}));
    first->FireHoldSucceeded();
    EXPECT_TRUE(heard.empty());
    second->FireHoldSucceeded();
    EXPECT_EQ(heard, (Lines{"held"}));
}

TEST_F(LocalCallManagerTest, HoldCallsSkipsTheNamedCallAndStopsAtARefusal) {
    manager->Start();
    auto keep = ConnectedCall();
    auto refusing = ConnectedCall();
    auto later = ConnectedCall();
    refusing->holdAnswer = ICallControl::NotAllowed;
    heard.clear();
    manager->HoldCalls(keep->GetName());
    EXPECT_TRUE(keep->asked.empty());
    EXPECT_TRUE(later->asked.empty()) << "the calls after a refusal are not asked";
    EXPECT_EQ(heard, (Lines{"not held"})) << "a batch that cannot start fails at once";
}

TEST_F(LocalCallManagerTest, ACallThatEndsWhileBeingHeldCountsAsHeld) {
    manager->Start();
    auto call = ConnectedCall();
    heard.clear();
    manager->HoldCalls(L"");
    call->End();
    advance(20ms);
    EXPECT_EQ(heard, (Lines{"terminated " + Name(call), "held"}));
}

TEST_F(LocalCallManagerTest, ABatchWhoseCallsNeverAnswerFailsInTime) {
    manager->Start();
    ConnectedCall();
    heard.clear();
    manager->HoldCalls(L"");
    advance(std::chrono::milliseconds(mdl::CallController::kTimeoutMs - 10));
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(manager->GetOutgoingCallState());
    advance(20ms);
    EXPECT_EQ(heard, (Lines{"not held"}));
    EXPECT_TRUE(manager->GetIncomingCallState());
}

TEST_F(LocalCallManagerTest, ARequestMadeWhileABatchRunsIsDroppedAndItsListForgotten) {
    manager->Start();
    auto first = ConnectedCall();
    auto second = ConnectedCall();
    manager->HoldCalls(second->GetName());
    manager->UnholdCalls(L"");
    EXPECT_FALSE(first->asked.empty());
    EXPECT_TRUE(second->asked.empty());
    heard.clear();
    first->FireHoldSucceeded();
    EXPECT_EQ(heard, (Lines{"held"})) << "the dropped resume never reports";
    EXPECT_TRUE(second->asked.empty());
}

TEST_F(LocalCallManagerTest, AnUnholdBatchResumesEveryOtherCall) {
    manager->Start();
    auto first = ConnectedCall();
    auto second = ConnectedCall();
    first->heldLocally = second->heldLocally = true;
    heard.clear();
    manager->UnholdCalls(L"");
    EXPECT_EQ(first->asked, (Lines{"unhold"}));
    first->FireUnholdSucceeded();
    second->FireUnholdFailed();
    EXPECT_EQ(heard, (Lines{"not resumed"}));
    EXPECT_TRUE(manager->GetOutgoingCallState());
}

TEST_F(LocalCallManagerTest, HangupAllCallsAbandonsTheBatchAndHangsEveryCallUp) {
    manager->Start();
    auto first = ConnectedCall();
    auto second = ConnectedCall();
    manager->HoldCalls(L"");
    first->asked.clear();
    second->asked.clear();
    manager->HangupAllCalls();
    EXPECT_EQ(first->asked, (Lines{"hangup"}));
    EXPECT_EQ(second->asked, (Lines{"hangup"}));
    heard.clear();
    first->FireHoldSucceeded();
    EXPECT_TRUE(heard.empty()) << "the abandoned batch reports nothing";
    EXPECT_TRUE(manager->GetOutgoingCallState());
}

// A call that goes with the connection to the server says so before it is hung up; a call that
// has already failed says nothing more.
TEST_F(LocalCallManagerTest, DropAllCallsTellsEachLiveCallWhyBeforeItIsHungUp) {
    manager->Start();
    auto first = ConnectedCall();
    auto second = ConnectedCall();
    auto failed = ConnectedCall();
    failed->SetState(ILocalCallChannel::kFailed);
    std::vector<std::wstring> told;
    const auto listen = [&told](const std::shared_ptr<Call>& call, const std::wstring& name) {
        return call->ConnectCallFailure(
            [&told, name, asked = &call->asked](const auto&, const std::wstring& text) {
                told.push_back(name + (asked->empty() ? L" before: " : L" after: ") + text);
            });
    };
    const std::vector<ILocalCallChannel::Connection> listening{
        listen(first, L"first"), listen(second, L"second"), listen(failed, L"failed")};
    manager->DropAllCalls();
    const std::wstring why = L"The call was lost: the connection to the server was lost";
    EXPECT_EQ(told, (std::vector<std::wstring>{L"first before: " + why, L"second before: " + why}));
    EXPECT_EQ(first->asked, (Lines{"hangup"}));
    EXPECT_EQ(second->asked, (Lines{"hangup"}));
}

TEST_F(LocalCallManagerTest, HangupAllCallsFromAHoldResultObserverIsSafe) {
    manager->Start();
    auto call = ConnectedCall();
    auto observer = manager->ConnectHoldResult([this](bool) { manager->HangupAllCalls(); });
    manager->HoldCalls(L"");
    call->FireHoldSucceeded();
    EXPECT_EQ(call->asked, (Lines{"hold", "hangup"}));
    advance(20ms);
    EXPECT_TRUE(manager->GetIncomingCallState());
    observer.disconnect();
}

TEST_F(LocalCallManagerTest, AStoppedCallLeavesTheListOnceAndIsNoLongerFollowed) {
    manager->Start();
    auto call = ConnectedCall();
    int changes = 0;
    auto followed = manager->ConnectCallStateChanged(
        [&](const mdl::ILocalCallManager::ChannelPtr&) { ++changes; });
    call->SetState(ILocalCallChannel::kOnHold);
    EXPECT_EQ(changes, 1);
    heard.clear();
    call->End();
    advance(20ms);
    EXPECT_EQ(heard, (Lines{"terminated " + Name(call)}));
    EXPECT_EQ(manager->GetCallsCount(), 0u);
    call->SetState(ILocalCallChannel::kConnected);
    EXPECT_EQ(changes, 1);
}

TEST_F(LocalCallManagerTest, StopHangsEveryCallUp) {
    manager->Start();
    auto call = ConnectedCall();
    manager->Stop();
    EXPECT_EQ(call->requests, 1 + 1) << "started once, then stopped";
}

TEST_F(LocalCallManagerTest, TheActiveCallIsTheConnectedOneWhateverTheOrder) {
    manager->Start();
    auto held = ConnectedCall();
    auto connected = ConnectedCall();
    held->SetState(ILocalCallChannel::kOnHold);
    EXPECT_EQ(manager->GetActiveCall(), connected);
    connected->SetState(ILocalCallChannel::kDisconnected);
    EXPECT_EQ(manager->GetActiveCall(), held);
    held->heldLocally = true;
    EXPECT_EQ(manager->GetNonHoldedCallsCount(), 0u) << "held, and ended";
}

TEST_F(LocalCallManagerTest, AnObserverThatThrowsLeavesTheCallListed) {
    manager->Start();
    auto throwing = manager->ConnectCallCreated(
        [](const mdl::ILocalCallManager::ChannelPtr&) { throw std::runtime_error("observer"); });
    auto call = manager->CreateOutgoing(kBob, false);
    ASSERT_TRUE(call);
    EXPECT_EQ(manager->GetCall(call->GetName()), call);
}

// The calls list has no lock: a call from another thread is a bug, stopped in debug builds.
using LocalCallManagerDeathTest = LocalCallManagerTest;
TEST_F(LocalCallManagerDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    manager->Start();
    EXPECT_WRONG_THREAD_DEATH(manager->CreateOutgoing(kBob, false),
                              "LocalCallManager::CreateOutgoing");
    EXPECT_WRONG_THREAD_DEATH(manager->GetCalls(), "LocalCallManager::GetCalls");
}

}  // namespace
}  // namespace callmanagertest
