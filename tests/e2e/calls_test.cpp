// The call lab: the engine without windows signs in to the lab server and registrar over TLS,
// then calls and is called by baresip registered as another lab user. Audio is real on both
// sides: each sends a tone of its own frequency from a WAV file and records what it hears; the
// tones are found by frequency in the recordings. SRTP is mandatory on both sides (SDES keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "engine/account/useraccount.h"
#include "engine/calls/callsdpchannel.h"
#include "engine/calls/iintercomchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallmanager.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/icallrecordingmanager.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/remoteid.h"
#include "engine/core/useraccountevent.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "toneanalysis.h"
#include "voiceengine/itelephoneeventobserver.h"
#include "voiceengine/voedtmf.h"

namespace {

using namespace std::chrono_literals;
using States = std::vector<int>;
using Events = std::vector<int>;
using mdl::ILocalCallChannel;

constexpr double kOurTone = 600;
constexpr double kTheirTone = 440;
constexpr double kCarolTone = 880;
// Half the tone's RMS must arrive; a codec or key mismatch leaves noise or nothing.
constexpr double kMinimumToneRms = 0.5 * 10000 / 1.41421356;

class DigitRecorder final : public voe::ITelephoneEventObserver {
public:
    void OnReceivedTelephoneEventOutOfBand(int, int eventCode, bool endOfEvent) override {
        if (!endOfEvent) last = eventCode;
    }
    std::atomic<int> last{-1};
};

class CallLabTest : public ::testing::Test {
protected:
    CallLabTest() {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        ASSERT_EQ(alice->AccountEvents(), (Events{mdl::UserAccountEvent::kGettingConfiguration,
                                                  mdl::UserAccountEvent::kConfigurationReceived,
                                                  mdl::UserAccountEvent::kRegistering,
                                                  mdl::UserAccountEvent::kRegistered}));
    }

    void startBob(std::vector<std::string> arguments = {}) {
        bob = std::make_unique<e2e::BaresipPhone>(
            registrar, e2e::BaresipPhone::Options{.toneHz = kTheirTone, .arguments = arguments});
    }

    bool awaitState(ILocalCallChannel& call, ILocalCallChannel::State state,
                    std::chrono::milliseconds timeout = 30s) {
        return alice->Await([&] { return call.GetState() == state; }, timeout);
    }

    // Each side heard the other's tone in its cleanest second of [from, to).
    void expectTonesBothWays(double from, double to) {
        const auto heard = voetest::BestSecondOfWav(alice->Recording(), kTheirTone, from, to);
        EXPECT_GT(heard.toneRms, kMinimumToneRms) << "we heard no tone";
        EXPECT_GT(heard.Purity(), 0.7);
        const auto dump = bob->LastDump();
        ASSERT_FALSE(dump.empty()) << bob->LogTail();
        const auto theirs = voetest::BestSecondOfWav(dump, kOurTone, from, to);
        EXPECT_GT(theirs.toneRms, kMinimumToneRms) << "baresip heard no tone";
        EXPECT_GT(theirs.Purity(), 0.7);
    }

    static mdl::RTPEncryptionLevel encryptionOf(mdl::LocalCallChannel& call) {
        auto* sdp = dynamic_cast<mdl::CallSdpChannel*>(call.GetSdpChannel());
        return sdp != nullptr ? sdp->Get().GetRtpEncryptionLevel() : mdl::kMediaPlainRtp;
    }

    std::string diagnostics() { return bob->LogTail() + "\n" + registrar.Process().LogTail(); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::unique_ptr<e2e::HeadlessPhone> alice = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar, e2e::HeadlessPhone::Options{.toneHz = kOurTone});
    std::unique_ptr<e2e::BaresipPhone> bob;
};

TEST_F(CallLabTest, OurCallToBaresipCarriesATonePerDirectionOverSrtp) {
    startBob();
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected))
        << testing::PrintToString(alice->StatesOf(*call)) << diagnostics();
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_EQ(encryptionOf(*call), mdl::kMediaSrtp);
    alice->Talk(5s);

    call->HangupClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s));
    EXPECT_TRUE(alice->Await([&] { return bob->LogHas("session closed"); }, 10s)) << diagnostics();
    EXPECT_EQ(alice->StatesOf(*call),
              (States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                      ILocalCallChannel::kConnected, ILocalCallChannel::kDisconnecting,
                      ILocalCallChannel::kTerminated}));
    call.reset();
    ASSERT_TRUE(alice->EndAudio());
    bob->Stop();
    expectTonesBothWays(1.0, 4.5);
    EXPECT_EQ(alice->AccountEvents().back(), mdl::UserAccountEvent::kRegistered)
        << "the call left the registration alone";
}

TEST_F(CallLabTest, ACallFromBaresipIsAnsweredAndCarriesATonePerDirectionOverSrtp) {
    startBob({"-e", "/dial sip:alice@" + registrar.Domain()});
    ASSERT_TRUE(alice->Await([&] { return alice->Incoming() != nullptr; }, 20s)) << diagnostics();
    auto call = alice->Incoming();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kRinging)) << diagnostics();
    EXPECT_TRUE(call->IsIncomingUnanswered());
    call->Answer();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected))
        << testing::PrintToString(alice->StatesOf(*call)) << diagnostics();
    EXPECT_EQ(encryptionOf(*call), mdl::kMediaSrtp);
    alice->Talk(5s);

    ASSERT_TRUE(bob->Command("hangup"));
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s))
        << testing::PrintToString(alice->StatesOf(*call)) << diagnostics();
    EXPECT_EQ(alice->StatesOf(*call),
              (States{ILocalCallChannel::kRinging, ILocalCallChannel::kConnected,
                      ILocalCallChannel::kDisconnected, ILocalCallChannel::kTerminated}));
    call.reset();
    ASSERT_TRUE(alice->EndAudio());
    bob->Stop();
    expectTonesBothWays(1.0, 4.5);
}

// RFC 4733 digits both ways: ours reach baresip, baresip's reach our voice engine's detector.
TEST_F(CallLabTest, DigitsTravelAsTelephoneEventsBothWays) {
    startBob();
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    alice->Talk(1s);
    DigitRecorder digits;
    auto engine = alice->GetVoiceEngine();
    ASSERT_NE(engine, nullptr);
    const int channel = call->GetVoiceChannel()->NetworkChannel();
    engine->GetDtmfInterface()->RegisterTelephoneEventDetection(channel, digits);

    EXPECT_TRUE(call->SendDtmf(5));
    EXPECT_TRUE(alice->Await([&] { return bob->LogHas("received event: '5'"); }, 10s))
        << diagnostics();
    ASSERT_TRUE(bob->Command("sndcode", "7"));
    EXPECT_TRUE(alice->Await([&] { return digits.last == 7; }, 10s)) << diagnostics();

    engine->GetDtmfInterface()->DeRegisterTelephoneEventDetection(channel);
    engine.reset();
    call->HangupClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s));
}

// A blind transfer: we REFER baresip (bob) to a second baresip (carol); bob calls carol, our
// call ends, and bob and carol hear each other.
TEST_F(CallLabTest, ABlindTransferJoinsBaresipToASecondBaresip) {
    startBob();
    e2e::BaresipPhone carol(registrar,
                            e2e::BaresipPhone::Options{
                                .user = "carol", .password = "carol-secret", .toneHz = kCarolTone});
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    alice->Talk(1s);

    EXPECT_EQ(call->TransferToNameAddr(mdl::RemoteId(sip::NameAddr(carol.Aor()), false)),
              mdl::ICallControl::Pending);
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 30s))
        << testing::PrintToString(alice->StatesOf(*call)) << diagnostics() << carol.LogTail();
    EXPECT_TRUE(alice->Await([&] { return carol.LogHas("Call established"); }, 20s))
        << carol.LogTail();
    alice->Talk(5s);
    // BlindTransferring is reported again for each NOTIFY of the transfer's progress.
    States states = alice->StatesOf(*call);
    states.erase(std::unique(states.begin(), states.end()), states.end());
    EXPECT_EQ(states, (States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                              ILocalCallChannel::kConnected, ILocalCallChannel::kBlindTransferring,
                              ILocalCallChannel::kDisconnecting, ILocalCallChannel::kTerminated}))
        << testing::PrintToString(alice->StatesOf(*call));
    ASSERT_TRUE(bob->Command("hangup"));
    EXPECT_TRUE(alice->Await([&] { return carol.LogHas("session closed"); }, 10s))
        << carol.LogTail();
    bob->Stop();
    carol.Stop();
    const auto bobDumps = bob->Dumps();
    const auto carolDumps = carol.Dumps();
    ASSERT_FALSE(bobDumps.empty());
    ASSERT_FALSE(carolDumps.empty());
    const auto bobHeard = voetest::BestSecondOfWav(bobDumps.back(), kCarolTone, 1.0, 4.5);
    EXPECT_GT(bobHeard.toneRms, kMinimumToneRms) << "bob did not hear carol";
    const auto carolHeard = voetest::BestSecondOfWav(carolDumps.back(), kTheirTone, 1.0, 4.5);
    EXPECT_GT(carolHeard.toneRms, kMinimumToneRms) << "carol did not hear bob";
}

// Our hold puts baresip on hold with an "inactive" re-INVITE: no audio flows either way until
// the call is resumed with "sendrecv", after which baresip's tone returns.
TEST_F(CallLabTest, HoldStopsTheAudioBothWaysAndResumeBringsItBack) {
    startBob();
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    alice->Talk(3s);

    call->HoldClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kOnHold, 10s))
        << testing::PrintToString(alice->StatesOf(*call)) << diagnostics();
    EXPECT_TRUE(call->IsHeldLocally());
    const auto heldAt = std::chrono::steady_clock::now();
    alice->Talk(4s);

    call->ResumeClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected, 10s))
        << testing::PrintToString(alice->StatesOf(*call)) << diagnostics();
    const double held =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - heldAt).count();
    alice->Talk(4s);
    call->HangupClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s));
    EXPECT_EQ(alice->StatesOf(*call),
              (States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                      ILocalCallChannel::kConnected, ILocalCallChannel::kHolding,
                      ILocalCallChannel::kOnHold, ILocalCallChannel::kResuming,
                      ILocalCallChannel::kConnected, ILocalCallChannel::kDisconnecting,
                      ILocalCallChannel::kTerminated}));
    call.reset();
    ASSERT_TRUE(alice->EndAudio());
    bob->Stop();

    // Our recording runs on through the hold: baresip's tone, a silence as long as the hold,
    // and the tone again once resumed.
    // A stalled quarter second here or there on a loaded machine is allowed for.
    const std::string ours = voetest::ToneTimeline(alice->Recording(), kTheirTone, kMinimumToneRms);
    std::smatch resumed;
    ASSERT_TRUE(std::regex_search(ours, resumed, std::regex("^(.*?#)\\.{8,}(.*)$")))
        << ours << " (held " << held << " s)";
    EXPECT_GE(std::count(resumed[1].first, resumed[1].second, '#'), 4)
        << ours << " (held " << held << " s)";
    EXPECT_GE(std::count(resumed[2].first, resumed[2].second, '#'), 8)
        << ours << " (held " << held << " s)";
    // baresip dumps what it decodes only: our tone until the hold, nothing while held.
    const auto dumps = bob->Dumps();
    ASSERT_FALSE(dumps.empty()) << bob->LogTail();
    const std::string before = voetest::ToneTimeline(dumps.front(), kOurTone, kMinimumToneRms);
    EXPECT_TRUE(std::regex_search(before, std::regex("#{4,}\\.{0,2}$"))) << before;
}

// The account hands each call out behind a proxy: the call manager lists it, its signals carry
// it, and hold, resume, digits and hang-up through it reach baresip.
TEST_F(CallLabTest, TheCallTheAccountHandsOutCarriesTheConversationThroughItsProxy) {
    startBob();
    auto call = alice->CallManager().CreateOutgoing(sip::NameAddr(bob->Aor()), true);
    ASSERT_NE(std::dynamic_pointer_cast<mdl::LocalCallChannelProxy>(call), nullptr);
    const auto listed = alice->CallManager().GetCalls();
    EXPECT_NE(std::find(listed.begin(), listed.end(), call), listed.end());
    States states;
    bool onlyTheProxy = true;
    const auto onState = call->ConnectStateChanged([&](const ILocalCallChannel::ChannelPtr& c) {
        onlyTheProxy = onlyTheProxy && c == call;
        states.push_back(c->GetState());
    });
    std::shared_ptr<ILocalCallChannel> ended;
    const auto onEnd = alice->CallManager().ConnectCallTerminated(
        [&](const ILocalCallChannel::ChannelPtr& c) { ended = c; });

    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    alice->Talk(2s);
    EXPECT_GE(call->GetDuration(), boost::posix_time::seconds(1));
    EXPECT_TRUE(call->SendDtmf(5));
    EXPECT_TRUE(alice->Await([&] { return bob->LogHas("received event: '5'"); }, 10s))
        << diagnostics();
    call->HoldClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kOnHold, 10s)) << diagnostics();
    call->ResumeClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected, 10s)) << diagnostics();
    call->HangupClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s)) << diagnostics();
    EXPECT_TRUE(alice->Await([&] { return bob->LogHas("session closed"); }, 10s)) << diagnostics();
    EXPECT_TRUE(alice->Await([&] { return ended == call; }, 10s));
    EXPECT_TRUE(onlyTheProxy);
    // The call was started as it was made: its first state came before the listener.
    EXPECT_EQ(states, (States{ILocalCallChannel::kAlerting, ILocalCallChannel::kConnected,
                              ILocalCallChannel::kHolding, ILocalCallChannel::kOnHold,
                              ILocalCallChannel::kResuming, ILocalCallChannel::kConnected,
                              ILocalCallChannel::kDisconnecting, ILocalCallChannel::kTerminated}));
}

// An intercom call is handed out behind its proxy like any other call, and whoever holds it
// still tells it apart as an intercom call placed here.
TEST_F(CallLabTest, AnIntercomCallTheAccountHandsOutIsStillToldApartAsOne) {
    startBob();
    auto call = alice->CallManager().CreateOutgoing(
        sip::NameAddr("<" + bob->Aor() + ";intercom=true>"), true);
    ASSERT_NE(std::dynamic_pointer_cast<mdl::LocalCallChannelProxy>(call), nullptr);
    auto* intercom = dynamic_cast<mdl::IIntercomChannel*>(call.get());
    ASSERT_NE(intercom, nullptr);
    EXPECT_EQ(intercom->IsOutgoing(), 1);
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    call->HangupClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s)) << diagnostics();
}

// The engine gives the account its meet and its call-recording manager, both on the services
// the lab provisions. The lab's registrar knows no conference factory, so the meet's leg is
// refused and the meet ends; while the leg is set up its Call-ID is one of the client's own.
TEST_F(CallLabTest, TheEngineGivesTheAccountAMeetAndACallRecordingManager) {
    auto* manager = dynamic_cast<mdl::LocalCallManager*>(&alice->CallManager());
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetRecordingManager(), nullptr);
    EXPECT_TRUE(manager->GetRecordingManager()->IsRecordingAvailable());
    const auto meet = alice->CallManager().GetAdHocConfChannel();
    ASSERT_NE(meet, nullptr);
    EXPECT_TRUE(meet->IsAvailable());
    EXPECT_FALSE(meet->IsActive());

    startBob();
    auto call = alice->CallManager().CreateOutgoing(sip::NameAddr(bob->Aor()), true);
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    bool ended = false;
    const auto onEnd = meet->ConnectOnDisconnected([&](const auto&) { ended = true; });
    meet->AddParticipant(call);
    ASSERT_TRUE(meet->IsActive());
    const std::wstring leg = meet->GetCallId();
    EXPECT_FALSE(leg.empty());
    EXPECT_TRUE(meet->HasCallId(leg));
    EXPECT_TRUE(alice->CallManager().OwnsCallId(leg));
    EXPECT_TRUE(alice->Await([&] { return ended; }, 10s)) << diagnostics();
    EXPECT_FALSE(meet->IsActive());
    EXPECT_EQ(call->GetState(), ILocalCallChannel::kConnected) << "the call stays as it was";
    call->HangupClick();
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 10s)) << diagnostics();
}

// The network goes away in the middle of a call and comes back: the account reports the loss,
// hangs the call up and leaves the registration, then signs in again over a new flow, and a new
// call reaches baresip.
TEST_F(CallLabTest, ANetworkLossMidCallIsFollowedBySigningInAgain) {
    startBob();
    auto call = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kConnected)) << diagnostics();
    alice->Talk(2s);
    const auto firstEvents = alice->AccountEvents().size();

    alice->SetNetworkConnected(false);
    ASSERT_TRUE(
        alice->Await([&] { return alice->Account().GetStateName() == "NetworkDisconnected"; }, 20s))
        << alice->Account().GetStateName();
    // A call cannot outlive the network it ran on: the account hangs it up at once, and its BYE
    // goes out, or is lost with the connections the account closes, within a transaction's
    // time-out.
    ASSERT_TRUE(awaitState(*call, ILocalCallChannel::kTerminated, 45s))
        << testing::PrintToString(alice->StatesOf(*call));
    EXPECT_EQ(alice->StatesOf(*call),
              (States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                      ILocalCallChannel::kConnected, ILocalCallChannel::kDisconnecting,
                      ILocalCallChannel::kTerminated}));
    alice->SetNetworkConnected(true);
    ASSERT_TRUE(alice->Await([&] { return alice->Account().IsSignedIn(); }, 30s))
        << alice->Account().GetStateName() << "\n"
        << registrar.Process().LogTail();
    const Events events(alice->AccountEvents().begin() + firstEvents, alice->AccountEvents().end());
    EXPECT_EQ(
        events,
        (Events{mdl::UserAccountEvent::kNetworkLostKind1, mdl::UserAccountEvent::kUnregistered,
                mdl::UserAccountEvent::kGettingConfiguration,
                mdl::UserAccountEvent::kConfigurationReceived, mdl::UserAccountEvent::kRegistering,
                mdl::UserAccountEvent::kRegistered}));
    EXPECT_TRUE(alice->Await([&] { return registrar.Bindings("alice").size() == 1; }, 10s));
    // baresip ends its side itself when our BYE was lost; it logs the end of a call either way.
    const char* const ended = "terminated (duration";
    if (!bob->LogHas(ended)) {
        ASSERT_TRUE(bob->Command("hangup"));
    }
    ASSERT_TRUE(alice->Await([&] { return bob->LogHas(ended); }, 10s)) << diagnostics();

    // The manager takes a new call once the ended one has left its list.
    ASSERT_TRUE(alice->Await([&] { return alice->CallManager().GetCallsCount() == 0; }, 10s));
    auto second = alice->Call(sip::NameAddr(bob->Aor()));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(awaitState(*second, ILocalCallChannel::kConnected))
        << testing::PrintToString(alice->StatesOf(*second)) << diagnostics();
    second->HangupClick();
    ASSERT_TRUE(awaitState(*second, ILocalCallChannel::kTerminated, 10s));
}

// How our call with bob comes to be held while we consult carol.
struct Consultation {
    const char* name;
    // The user's Transfer on bob's call, the consultation placed at once, while the transfer's
    // hold is still unanswered: the consultation waits for that hold.
    bool transferFirst;
    // What our call with bob reports, and its state while carol is consulted.
    States held;
    ILocalCallChannel::State waiting;
};

void PrintTo(const Consultation& consultation, std::ostream* out) { *out << consultation.name; }

class AttendedTransferLabTest : public CallLabTest,
                                public ::testing::WithParamInterface<Consultation> {};

// An attended transfer between three engines, as baresip neither sends nor honours Replaces:
// we call bob, consult carol with bob held, and transfer bob to carol by a REFER whose Refer-To
// carries a Replaces naming our call with carol (RFC 3891). bob's INVITE with that Replaces
// takes the place of our call at carol: her call goes on with bob, she ends our dialog with a
// BYE, and the REFER's NOTIFY reports bob's 200, upon which we end our call with bob.
TEST_P(AttendedTransferLabTest, AnAttendedTransferReplacesOurCallAtASecondEngine) {
    const Consultation& consultation = GetParam();
    auto phone = [&](const std::string& user, double toneHz) {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": ")" + user + R"(", "srtpSupport": "mandatory"})");
        return std::make_unique<e2e::HeadlessPhone>(
            loop, lab, registrar,
            e2e::HeadlessPhone::Options{
                .user = user, .password = user + "-secret", .toneHz = toneHz});
    };
    auto bobEngine = phone("bob", kTheirTone);
    auto carol = phone("carol", kCarolTone);
    std::string why;
    ASSERT_TRUE(bobEngine->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    ASSERT_TRUE(carol->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    const auto answer = [&](e2e::HeadlessPhone& callee) {
        EXPECT_TRUE(callee.Await([&] { return callee.Incoming() != nullptr; }, 20s));
        auto call = callee.Incoming();
        if (!call) return call;
        EXPECT_TRUE(
            callee.Await([&] { return call->GetState() == ILocalCallChannel::kRinging; }, 20s));
        call->Answer();
        return call;
    };

    auto held = alice->Call(sip::NameAddr("sip:bob@" + registrar.Domain()));
    ASSERT_NE(held, nullptr);
    auto atBob = answer(*bobEngine);
    ASSERT_NE(atBob, nullptr);
    ASSERT_TRUE(awaitState(*held, ILocalCallChannel::kConnected))
        << testing::PrintToString(alice->StatesOf(*held));
    alice->Talk(1s);
    if (consultation.transferFirst) held->TransferClick();
    // The consultation holds bob first, as a new call does in the program.
    auto consulted = alice->Call(sip::NameAddr("sip:carol@" + registrar.Domain()), true);
    ASSERT_NE(consulted, nullptr);
    auto atCarol = answer(*carol);
    ASSERT_NE(atCarol, nullptr);
    ASSERT_TRUE(awaitState(*consulted, ILocalCallChannel::kConnected))
        << testing::PrintToString(alice->StatesOf(*consulted));
    EXPECT_EQ(held->GetState(), consultation.waiting);
    alice->Talk(1s);

    int succeeded = 0;
    int failed = 0;
    auto onSuccess = held->ConnectTransferSucceeded([&](mdl::ICallControl&) { ++succeeded; });
    auto onFailure = held->ConnectTransferFailed([&](mdl::ICallControl&) { ++failed; });
    EXPECT_EQ(held->TransferToChannel(consulted), mdl::ICallControl::Pending);
    ASSERT_TRUE(
        alice->Await([&] { return held->IsTerminated() && consulted->IsTerminated(); }, 30s))
        << testing::PrintToString(alice->StatesOf(*held)) << " "
        << testing::PrintToString(alice->StatesOf(*consulted)) << " "
        << testing::PrintToString(carol->StatesOf(*atCarol)) << " "
        << testing::PrintToString(bobEngine->StatesOf(*atBob));
    EXPECT_TRUE(alice->Await([&] { return succeeded + failed > 0; }, 5s));
    EXPECT_EQ(succeeded, 1) << "the NOTIFY reported bob's INVITE answered";
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(
        carol->Await([&] { return atCarol->GetState() == ILocalCallChannel::kConnected; }, 20s))
        << testing::PrintToString(carol->StatesOf(*atCarol));
    EXPECT_EQ(carol->CallManager().GetCallsCount(), 1u) << "the replacing INVITE made no new call";
    carol->Talk(5s);

    // A re-offer reports the state it is in again; the order is what counts.
    const auto distinct = [](States states) {
        states.erase(std::unique(states.begin(), states.end()), states.end());
        return states;
    };
    EXPECT_EQ(alice->StatesOf(*held), consultation.held);
    EXPECT_EQ(alice->StatesOf(*consulted),
              (States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                      ILocalCallChannel::kConnected, ILocalCallChannel::kHolding,
                      ILocalCallChannel::kOnHold, ILocalCallChannel::kDisconnected,
                      ILocalCallChannel::kTerminated}))
        << "carol ended the replaced dialog";
    // carol's call goes on with bob and is answered at once, without ringing again.
    EXPECT_EQ(distinct(carol->StatesOf(*atCarol)),
              (States{ILocalCallChannel::kRinging, ILocalCallChannel::kConnected,
                      ILocalCallChannel::kRemoteHold, ILocalCallChannel::kConnected}));
    // bob follows the REFER in the same call.
    EXPECT_EQ(distinct(bobEngine->StatesOf(*atBob)),
              (States{ILocalCallChannel::kRinging, ILocalCallChannel::kConnected,
                      ILocalCallChannel::kRemoteHold, ILocalCallChannel::kConnecting,
                      ILocalCallChannel::kConnected}));
    EXPECT_EQ(bobEngine->CallManager().GetCallsCount(), 1u);

    atBob->HangupClick();
    ASSERT_TRUE(carol->Await([&] { return atCarol->IsTerminated() && atBob->IsTerminated(); }, 10s))
        << testing::PrintToString(carol->StatesOf(*atCarol));
    EXPECT_EQ(carol->StatesOf(*atCarol).back(), ILocalCallChannel::kTerminated);
    held.reset();
    consulted.reset();
    atBob.reset();
    atCarol.reset();
    ASSERT_TRUE(alice->EndAudio());
    ASSERT_TRUE(bobEngine->EndAudio());
    ASSERT_TRUE(carol->EndAudio());
    // Each heard our tone first, then the other's, which only the replacing call carries: for
    // 2 s, in stretches of half a second or more, a quarter second's hole at most between them.
    // A sender whose audio thread did not run for over 100 ms (a loaded machine) skips that
    // audio rather than sending it in a burst, and no receiver can play what was never sent.
    const std::regex carried("#{2,}(\\.?#{2,}){3,}");
    const std::string carolHeard =
        voetest::ToneTimeline(carol->Recording(), kTheirTone, kMinimumToneRms);
    EXPECT_TRUE(std::regex_search(carolHeard, carried)) << carolHeard;
    const std::string bobHeard =
        voetest::ToneTimeline(bobEngine->Recording(), kCarolTone, kMinimumToneRms);
    EXPECT_TRUE(std::regex_search(bobHeard, carried)) << bobHeard;
    EXPECT_TRUE(std::regex_search(
        voetest::ToneTimeline(carol->Recording(), kOurTone, kMinimumToneRms), std::regex("#{2,}")));
}

INSTANTIATE_TEST_SUITE_P(
    Consultations, AttendedTransferLabTest,
    ::testing::Values(
        Consultation{"HeldForTheConsultation", false,
                     States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                            ILocalCallChannel::kConnected, ILocalCallChannel::kHolding,
                            ILocalCallChannel::kOnHold, ILocalCallChannel::kDisconnecting,
                            ILocalCallChannel::kTerminated},
                     ILocalCallChannel::kOnHold},
        Consultation{"HeldByTheUsersTransfer", true,
                     States{ILocalCallChannel::kConnecting, ILocalCallChannel::kAlerting,
                            ILocalCallChannel::kConnected, ILocalCallChannel::kTransferring,
                            ILocalCallChannel::kDisconnecting, ILocalCallChannel::kTerminated},
                     ILocalCallChannel::kTransferring}),
    [](const ::testing::TestParamInfo<Consultation>& info) { return info.param.name; });

}  // namespace
