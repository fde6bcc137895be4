#include <memory>
#include <stdexcept>
#include <string>

#include "callchannelfixture.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/forceexception.h"
#include "engine/core/icontact.h"
#include "engine/core/individualcontact.h"
#include "support/fakecallchannel.h"
#include "support/wrongthread.h"

namespace callstest {
namespace {

using LocalCallChannelTest = CallChannelTest;
using State = mdl::ILocalCallChannel::State;

TEST_F(LocalCallChannelTest, ANewChannelIsIdleInInitial) {
    auto call = MakeOutgoing();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kIdle);
    EXPECT_TRUE(call->IsIdle());
    EXPECT_TRUE(call->CanHangup());
    EXPECT_EQ(call->GetStateText(), L"");
    EXPECT_FALSE(call->IsTerminated());
    EXPECT_TRUE(heard.empty());
}

// Either way the call shows the SDP channel's far end, the very contact, not a copy of it.
TEST_F(LocalCallChannelTest, TheRemoteContactIsTheSdpChannelsFarEnd) {
    for (const bool incoming : {false, true}) {
        SCOPED_TRACE(incoming ? "incoming" : "outgoing");
        auto call = incoming ? MakeIncoming() : MakeOutgoing();
        const auto contact = call->GetRemoteContact();
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->GetContact(), media->remoteContact);
        EXPECT_EQ(contact->RemoteIdRef().GetDisplayString(), L"Bob");
    }
}

TEST(IndividualContactTest, TheReferrerIsRecordedAndAnnounced) {
    const sip::NameAddr carol("<sip:carol@example.com>");
    mdl::IndividualContact contact(nullptr, carol, mdl::RemoteId(carol, false));
    int changes = 0;
    boost::signals2::scoped_connection changed = contact.ConnectChanged([&] { ++changes; });
    mdl::RemoteId referrer;
    EXPECT_FALSE(contact.GetReferredBy(referrer));
    contact.SetReferredBy(mdl::RemoteId(sip::NameAddr("\"Bob\" <sip:bob@example.com>"), false));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(contact.GetReferredBy(referrer));
    EXPECT_EQ(referrer.GetDisplayString(), L"Bob");
    EXPECT_EQ(contact.GetContactInfo(mdl::Contact::kBasicInfo), nullptr);
}

// A contact without an address, or one withheld, gives no identity to call back.
TEST(IndividualContactTest, OnlyAKnownAddressIsAnIdentityToCall) {
    const sip::NameAddr none;
    const sip::NameAddr withheld("<sip:anonymous@anonymous.invalid>");
    const mdl::IContact empty(
        std::make_shared<mdl::IndividualContact>(nullptr, none, mdl::RemoteId()));
    const mdl::IContact anonymous(std::make_shared<mdl::IndividualContact>(
        nullptr, withheld, mdl::RemoteId::FromCaller(withheld)));
    mdl::RemoteId id;
    EXPECT_FALSE(empty.GetRemoteId(id));
    EXPECT_FALSE(anonymous.GetRemoteId(id));
    EXPECT_TRUE(anonymous.RemoteIdRef().IsAnonymous());
    EXPECT_THROW(mdl::IContact(nullptr), std::invalid_argument);
}

// Observers may call back into the call from inside its signals: the hang-up requested while
// Ringing is being reported runs once the answer's own work is done.
TEST_F(LocalCallChannelTest, AHangupFromInsideAStateSignalRunsAfterTheCurrentEvent) {
    auto call = MakeIncoming();
    auto hangUpOnRing = call->ConnectStateChanged([](const mdl::ILocalCallChannel::ChannelPtr& c) {
        if (c->GetState() == mdl::ILocalCallChannel::kRinging) c->Hangup();
    });
    call->OnOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(heard, (Lines{"status 3", "status 12"}));
    EXPECT_EQ(call->GetStateText(), L"Declining call");
    Advance(20);
    EXPECT_EQ(sent, (Lines{"read headers", "180", "603"}));
    Advance(1000);
    EXPECT_EQ(heard, (Lines{"status 3", "status 12", "status 16", "terminated 0", "stopped"}));
}

TEST_F(LocalCallChannelTest, AHangupFromInsideTheConnectedReportEndsTheCallAfterIt) {
    auto call = MakeOutgoing();
    call->InitOutgoing();
    auto hangUp = call->ConnectStateChanged([](const mdl::ILocalCallChannel::ChannelPtr& c) {
        if (c->GetState() == mdl::ILocalCallChannel::kConnected) c->HangupClick();
    });
    call->OnOutgoingConnected(*Response(200, "OK"));
    EXPECT_EQ(heard, (Lines{"status 0", "status 5", "status 10", "status 16"}));
    EXPECT_EQ(alerts->heard, (Lines{"hangup"}));
}

TEST_F(LocalCallChannelTest, ALocalHangupReleasesOnTheNextTickAndRemovesAfter500Ms) {
    auto call = Connected();
    Forget();
    call->HangupClick();
    EXPECT_EQ(heard, (Lines{"status 10", "status 16"}));
    EXPECT_TRUE(sent.empty());
    Advance(10);
    EXPECT_EQ(sent, (Lines{"release"}));
    Advance(480);
    EXPECT_EQ(heard.size(), 2u);
    Advance(10);
    EXPECT_EQ(heard, (Lines{"status 10", "status 16", "terminated 0", "stopped"}));
    EXPECT_TRUE(call->IsTerminated());
}

// Removal is reported once however many hang-ups armed a removal timer.
TEST_F(LocalCallChannelTest, ExtraHangupsInFailedOrInitialReportTheEndOnce) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "Failed" : "Initial");
        auto call = MakeOutgoing();
        if (failed) {
            call->InitOutgoing();
            call->OnFailure(*Response(486, "Busy Here"));
        }
        Forget();
        call->HangupClick();
        call->HeadsetTerminateCall();
        call->Hangup();
        Advance(10);
        call->HangupClick();
        Advance(6000);
        const Lines expected = {"status 16", "terminated 0", "stopped"};
        EXPECT_EQ(heard, expected);
    }
}

TEST_F(LocalCallChannelTest, AFailedCallHangsItselfUpAfterFiveSeconds) {
    auto call = MakeOutgoing();
    call->InitOutgoing();
    call->OnFailure(*Response(486, "Busy Here", "Warning: 399 proxy.example.com \"Busy\"\r\n"));
    Forget();
    Advance(4990);
    EXPECT_TRUE(heard.empty());
    Advance(20);
    EXPECT_EQ(heard, (Lines{"status 16", "terminated 0", "stopped"}));
    EXPECT_EQ(alerts->heard, (Lines{"stop"}));  // leaving Failed stops any alert sound

    mdl::CallFailureInfo info;
    ASSERT_TRUE(call->GetFailureInfo(info));
    EXPECT_EQ(info.code, 486);
    EXPECT_EQ(info.reason, L"Busy Here");
    EXPECT_EQ(info.warningCode, L"399");
    EXPECT_EQ(info.warningAgent, L"proxy.example.com");
    EXPECT_EQ(info.warningText, L"Busy");
}

TEST_F(LocalCallChannelTest, DestroyingTheChannelCancelsItsPendingRemovals) {
    auto call = MakeOutgoing();
    call->HangupClick();
    call->HangupClick();
    EXPECT_GE(loop.ActiveTimers(), 2u);
    connections.clear();
    call.reset();
    EXPECT_EQ(loop.ActiveTimers(), 0u);
    Advance(100);
    EXPECT_TRUE(heard.empty());
}

TEST_F(LocalCallChannelTest, TheDurationTimerTicksEverySecondWhileConnected) {
    auto call = Connected();
    Forget();
    Advance(3000);
    EXPECT_EQ(heard, (Lines{"duration", "duration", "duration"}));
    call->StartDurationTimer();  // a second start changes nothing
    Advance(1000);
    EXPECT_EQ(heard.size(), 4u);
    call->HangupClick();
    heard.clear();
    Advance(3000);
    EXPECT_EQ(heard, (Lines{"terminated 0", "stopped"}));
}

TEST_F(LocalCallChannelTest, ASilentMicrophoneIsReportedOnTheEighthTickUntilItIsHeard) {
    auto call = Connected();
    Lines silent;
    auto connection =
        call->ConnectSilentMicrophone([&](const mdl::ILocalCallChannel::ChannelPtr&, bool on) {
            silent.push_back(on ? "silent" : "heard");
        });
    media->inputLevel = 1;
    Advance(7000);
    EXPECT_TRUE(silent.empty());
    Advance(1000);
    EXPECT_EQ(silent, (Lines{"silent"}));
    media->inputLevel = 2;
    Advance(2000);
    EXPECT_EQ(silent, (Lines{"silent", "heard", "heard"}));
}

TEST_F(LocalCallChannelTest, WithoutAVoiceChannelTicksReportNothing) {
    auto call = Connected();
    media->hasVoiceChannel = false;
    Forget();
    Advance(3000);
    EXPECT_TRUE(heard.empty());
}

TEST_F(LocalCallChannelTest, EarlyMediaIsReportedFromItsFirstPacketAndStaysOnThe180) {
    auto call = MakeOutgoing();
    call->InitOutgoing();
    call->OnProvisional(*Response(183, "Session Progress"));
    call->OnEarlyMedia({}, *Response(183, "Session Progress"), *Sdp());
    EXPECT_TRUE(call->IsMicrophoneMuted());
    Forget();
    ASSERT_TRUE(media->rtpPacket);
    media->rtpPacket();
    media->rtpPacket();
    call->OnProvisional(*Response(180, "Ringing"));
    EXPECT_EQ(heard, (Lines{"status 2", "status 2"}));
    // No local ringback was playing, so nothing needs stopping.
    EXPECT_EQ(sent, (Lines{"read headers"}));
    call->OnAnswer({}, *Response(200, "OK"), *Sdp());
    EXPECT_FALSE(call->IsMicrophoneMuted());
}

TEST_F(LocalCallChannelTest, AnAnswerWhoseMediaCannotRunEndsTheCallWithAText) {
    auto call = MakeOutgoing();
    call->InitOutgoing();
    media->executes = false;
    Forget();
    call->OnAnswer({}, *Response(200, "OK"), *Sdp());
    EXPECT_EQ(heard, (Lines{"failure", "status 10", "status 16"}));
}

// The user's answer never throws at the user: a call whose media cannot start ends, and its
// state says so; the headset's answer and the user's hang-up that follows are as safe.
TEST_F(LocalCallChannelTest, AnAnswerWhoseMediaCannotStartEndsTheCallWithoutThrowing) {
    for (const bool headset : {false, true}) {
        auto call = Ringing();
        media->ringingAnswerFails = true;
        Forget();
        if (headset) {
            EXPECT_NO_THROW(call->HeadsetAcceptCall());
        } else {
            EXPECT_NO_THROW(call->Answer());
        }
        EXPECT_EQ(heard, (Lines{"status 10", "status 16"})) << headset;
        EXPECT_NO_THROW(call->Hangup());
        Advance(10);
        EXPECT_EQ(sent, (Lines{"release"})) << headset;
        Advance(500);
        EXPECT_TRUE(call->IsTerminated()) << headset;
    }
}

TEST_F(LocalCallChannelTest, AnOfferWhoseMediaCannotRunIsRejectedWith488) {
    auto call = MakeIncoming();
    media->mediaPossible = false;
    call->OnOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(sent, (Lines{"read headers", "488"}));
    EXPECT_EQ(heard, (Lines{"status 10", "status 16"}));
}

TEST_F(LocalCallChannelTest, TheEndOfTheSessionIsRecordedFromItsMessage) {
    struct Case {
        const char* name;
        sip::TerminatedReason reason;
        std::unique_ptr<sip::SipMessage> message;
        int cancelCause;
        const char* terminated;
    };
    Case cases[] = {
        {"CancelWithCause", sip::TerminatedReason::RemoteCancel,
         Request("CANCEL", "Reason: SIP ;cause=200 ;text=\"Call completed elsewhere\"\r\n"), 200,
         "terminated 0"},
        {"CancelWithoutReason", sip::TerminatedReason::RemoteCancel, Request("CANCEL"), 0,
         "terminated 0"},
        {"ByeNeverSetsTheCause", sip::TerminatedReason::RemoteBye,
         Request("BYE", "Reason: SIP ;cause=200\r\n"), 0, "terminated 0"},
        {"ResponseGivesTheFinalCode", sip::TerminatedReason::Rejected,
         Response(480, "Temporarily Unavailable"), 0, "terminated 480"},
        {"NoMessage", sip::TerminatedReason::Error, nullptr, 0, "terminated 0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = Ringing();
        call->OnTerminated(c.reason, c.message.get());
        Forget();
        Advance(2000);
        EXPECT_EQ(call->GetCancelCause(), c.cancelCause);
        EXPECT_EQ(call->GetTerminatedReason(), static_cast<int>(c.reason));
        EXPECT_EQ(heard, (Lines{c.terminated, "stopped"}));
    }
}

TEST_F(LocalCallChannelTest, OnlyAnIncomingCallFiresAnswerRequested) {
    int requested = 0;
    auto count = [&](const mdl::ILocalCallChannel::ChannelPtr&) { ++requested; };
    auto outgoing = MakeOutgoing();
    auto c1 = outgoing->ConnectAnswerRequested(count);
    outgoing->Answer();
    EXPECT_EQ(requested, 0);
    EXPECT_EQ(outgoing->GetStateText(), L"Calling");  // the answer was still handed over

    auto incoming = Ringing();
    auto c2 = incoming->ConnectAnswerRequested(count);
    incoming->HeadsetAcceptCall();
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(incoming->GetState(), mdl::ILocalCallChannel::kConnected);
}

TEST_F(LocalCallChannelTest, ASecondTransferTargetIsRefusedAndTheFirstIsWatched) {
    auto call = Connected();
    auto first = std::make_shared<testsupport::FakeCallChannel>(L"7");
    auto second = std::make_shared<testsupport::FakeCallChannel>(L"8");
    EXPECT_EQ(call->TransferToChannel(first), mdl::ICallControl::Pending);
    EXPECT_TRUE(call->IsTransferring());
    EXPECT_THROW(call->TransferToChannel(second), std::runtime_error);
    // The other call's end drops it as the target, so a new target is accepted.
    first->End();
    EXPECT_NO_THROW(call->TransferToChannel(second));
}

TEST_F(LocalCallChannelTest, AStateObserverThatThrowsDoesNotStopTheCall) {
    auto call = MakeOutgoing();
    auto thrower = call->ConnectStateChanged(
        [](const mdl::ILocalCallChannel::ChannelPtr&) { throw std::runtime_error("observer"); });
    call->InitOutgoing();
    call->OnOutgoingConnected(*Response(200, "OK"));
    EXPECT_EQ(heard, (Lines{"status 0", "status 5"}));
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
}

// The manager lets go of a call on its stopped signal; the removal still runs to its end.
TEST_F(LocalCallChannelTest, TheLastOwnerMayDropTheCallOnItsStoppedSignal) {
    auto call = MakeOutgoing();
    std::weak_ptr<mdl::LocalCallChannel> watch = call;
    auto drop = call->ConnectOnStopped([&call] { call.reset(); });
    call->HangupClick();
    Advance(10);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(heard, (Lines{"status 16", "terminated 0", "stopped"}));
}

// A reaction's exception reaches the SIP callback that handed the event and stops the state
// machine; the call then ends instead of lingering without a state.
TEST_F(LocalCallChannelTest, AnExceptionInAReactionEndsTheCall) {
    auto call = MakeIncoming();
    media->provisionalFails = true;
    EXPECT_THROW(call->OnOffer(*Request("INVITE"), *Sdp()), std::runtime_error);
    EXPECT_EQ(sent, (Lines{"read headers", "release"}));
    call->Hangup();
    Advance(10);
    EXPECT_EQ(heard, (Lines{"status 16", "terminated 0", "stopped"}));
    EXPECT_TRUE(call->IsTerminated());
}

TEST_F(LocalCallChannelTest, ForceStopIsNotSupportedAndStopHangsUp) {
    auto call = Connected();
    EXPECT_THROW(call->ForceStop(), mdl::ForceException);
    call->Stop();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTerminated);
}

TEST_F(LocalCallChannelTest, GettersOfAnOutgoingCall) {
    auto call = MakeOutgoing();
    sip::NameAddr acd;
    EXPECT_FALSE(call->GetAcdSupport(acd));
    EXPECT_EQ(call->GetSubject(), L"origin subject");
    EXPECT_EQ(call->GetName(), L"1");
    EXPECT_TRUE(call->OwnsCallId(L"call-1@192.0.2.1"));
    EXPECT_FALSE(call->OwnsCallId(L"other"));
    mdl::CallFailureInfo info;
    EXPECT_FALSE(call->GetFailureInfo(info));
    EXPECT_TRUE(call->GetStartTime().is_not_a_date_time());
}

using LocalCallChannelDeathTest = CallChannelTest;
TEST_F(LocalCallChannelDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    auto call = MakeOutgoing();
    EXPECT_WRONG_THREAD_DEATH(call->HangupClick(), "LocalCallChannel::Handle");
    EXPECT_WRONG_THREAD_DEATH(call->CanHold(), "LocalCallChannel::CanHold");
}

}  // namespace
}  // namespace callstest
