// Incoming INVITEs through the real session factory to the local call manager: each admission
// decision as the SIP responses it sends, what an admitted call is built with, and the readers
// of the INVITE's headers.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/calls/invitereader.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ringinggate.h"
#include "localcallmanagerfixture.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"

namespace callmanagertest {
namespace {

using namespace std::chrono_literals;
using mdl::ICallControl;

const std::string kUnservableOffer =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 98\r\na=rtpmap:98 unknown/8000\r\n";

// What an admission case may arrange before the INVITE comes.
struct Scene {
    mdl::LocalCallManager& manager;
    RecordingFactory& factory;
    testsupport::MemorySettingsManager& settings;
    bool& soundUsable;
};

// One admission case: what the manager and its calls are like, what the INVITE says, and the
// responses that must leave ("183 INVITE" first for every INVITE the manager takes up).
struct AdmissionCase {
    const char* name;
    std::function<void(Scene&)> arrange;
    std::string extraHeaders;
    bool withOffer;
    Lines responses;
    bool admitted;
};

class AdmissionTest : public LocalCallManagerTest,
                      public testing::WithParamInterface<AdmissionCase> {
protected:
    void Arrange(const std::function<void(Scene&)>& arrange) {
        Scene scene{*manager, *factory, settings, soundUsable};
        arrange(scene);
    }
};

void Started(Scene& t) { t.manager.Start(); }

// A started manager with one listed call in the given hold state.
std::function<void(Scene&)> WithCall(int holdState, bool heldLocally, bool ringing = false) {
    return [=](Scene& t) {
        t.manager.Start();
        t.factory.configure = [=](Call& c) {
            c.holdState = holdState;
            c.heldLocally = heldLocally;
            c.incomingUnanswered = ringing;
        };
        ASSERT_TRUE(t.manager.CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), nullptr, false,
                                             2, mdl::AnswerMode::Normal, false));
        t.factory.configure = nullptr;
    };
}

const std::string kIntercomTo = "To: <sip:me@example.com;intercom=true>\r\n";

TEST_P(AdmissionTest, AnsweredAsTheCaseSays) {
    const AdmissionCase& c = GetParam();
    Arrange(c.arrange);
    const std::size_t before = factory->incoming.size();
    sipstacktest::PeerRequest invite;
    if (c.withOffer) invite.body = sipstacktest::SdpText("192.0.2.9");
    if (c.extraHeaders.rfind("To:", 0) == 0) {
        invite.to = "<sip:me@example.com;intercom=true>";
    } else {
        invite.extra = c.extraHeaders;
    }
    if (c.extraHeaders == "unservable") {
        invite.extra.clear();
        invite.body = kUnservableOffer;
    }
    receive(Text(invite));
    EXPECT_EQ(sentSummary(), c.responses);
    EXPECT_EQ(factory->incoming.size() - before, c.admitted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, AdmissionTest,
    testing::Values(
        AdmissionCase{"NotStarted", [](Scene&) {}, "", true, {"503 INVITE"}, false},
        AdmissionCase{"Admitted", Started, "", true, {"183 INVITE"}, true},
        AdmissionCase{
            "OfferlessAdmittedWithoutMediaCheck", Started, "", false, {"183 INVITE"}, true},
        AdmissionCase{"NoVoiceEngine",
                      [](Scene& t) {
                          t.manager.Start();
                          t.soundUsable = false;
                      },
                      "",
                      true,
                      {"183 INVITE", "488 INVITE"},
                      false},
        AdmissionCase{
            "UnservableOffer", Started, "unservable", true, {"183 INVITE", "488 INVITE"}, false},
        AdmissionCase{"OutgoingCallBeingSetUp",
                      WithCall(ICallControl::NotAllowed, false),
                      "",
                      true,
                      {"183 INVITE", "486 INVITE"},
                      false},
        AdmissionCase{"AnotherCallRinging",
                      WithCall(ICallControl::NotAllowed, false, true),
                      "",
                      true,
                      {"183 INVITE", "486 INVITE"},
                      false},
        AdmissionCase{"SecondCallBesideAConnectedOne",
                      WithCall(ICallControl::Pending, false),
                      "",
                      true,
                      {"183 INVITE"},
                      true},
        AdmissionCase{"LimitReached",
                      [](Scene& t) {
                          t.settings.Seed(L"/general/incoming-calls-limit", L"1");
                          WithCall(ICallControl::Pending, true)(t);
                      },
                      "",
                      true,
                      {"183 INVITE", "486 INVITE"},
                      false},
        AdmissionCase{"NoLimitWhenNegative",
                      [](Scene& t) {
                          t.settings.Seed(L"/general/incoming-calls-limit", L"-1");
                          WithCall(ICallControl::Pending, true)(t);
                      },
                      "",
                      true,
                      {"183 INVITE"},
                      true},
        AdmissionCase{"IntercomWhileACallIsActive",
                      WithCall(ICallControl::Pending, false),
                      kIntercomTo,
                      true,
                      {"183 INVITE", "486 INVITE"},
                      false},
        AdmissionCase{"IntercomWhileTheOtherCallIsHeld",
                      WithCall(ICallControl::Pending, true),
                      kIntercomTo,
                      true,
                      {"183 INVITE"},
                      true},
        AdmissionCase{"VoiceEngineErrorWhileBuilding",
                      [](Scene& t) {
                          t.manager.Start();
                          t.factory.failWithGips = true;
                      },
                      "",
                      true,
                      {"183 INVITE", "500 INVITE"},
                      false},
        AdmissionCase{"ScreenSharingWithoutObserverIsACall",
                      Started,
                      "Require: x-orlisk-screensharing\r\n",
                      true,
                      {"183 INVITE"},
                      true}),
    [](const testing::TestParamInfo<AdmissionCase>& info) { return info.param.name; });

// Started with "/general/incoming-calls-limit" at `limit` and one listed call.
std::function<void(Scene&)> UnderLimit(const wchar_t* limit, std::function<void(Scene&)> call) {
    return [=](Scene& t) {
        t.settings.Seed(L"/general/incoming-calls-limit", limit);
        call(t);
    };
}

// Started with "/general/auto-answer" at `value`.
std::function<void(Scene&)> AutoAnswer(const wchar_t* value) {
    return [=](Scene& t) {
        t.settings.Seed(L"/general/auto-answer", value);
        t.manager.Start();
    };
}

// One state of the manager and its calls, and whether a new plain call rings in it.
struct RingingCase {
    const char* name;
    std::function<void(Scene&)> arrange;
    bool rings;
};

class EarlyRingingTest : public LocalCallManagerTest,
                         public testing::WithParamInterface<RingingCase> {
protected:
    EarlyRingingTest() {
        account.SetRingingGate(gate);
        gate->PublishProfile(std::make_shared<sip::UserProfile>());
    }

    std::shared_ptr<mdl::RingingGate> gate = std::make_shared<mdl::RingingGate>();
};

// The early ringing on the SIP stack thread and the admission on the engine's thread answer a
// new call alike: it rings at once exactly where the admission takes it up as a ringing call,
// neither refused nor answered by itself.
TEST_P(EarlyRingingTest, TheEarlyRingingAndTheAdmissionAgree) {
    const RingingCase& c = GetParam();
    Scene scene{*manager, *factory, settings, soundUsable};
    c.arrange(scene);
    sipstacktest::PeerRequest invite;
    invite.body = sipstacktest::SdpText("192.0.2.9");
    const bool ringsEarly = gate->Admit(*sip::SipMessage::make(Text(invite))) != nullptr;
    gate->Release();
    const std::size_t before = factory->incoming.size();
    receive(Text(invite));
    const bool admittedRinging =
        factory->incoming.size() > before && factory->incoming.back().autoAnswerDelayMs < 0;
    EXPECT_EQ(ringsEarly, c.rings);
    EXPECT_EQ(admittedRinging, c.rings) << testing::PrintToString(sentSummary());
}

INSTANTIATE_TEST_SUITE_P(
    States, EarlyRingingTest,
    testing::Values(
        RingingCase{"NotStarted", [](Scene&) {}, false}, RingingCase{"Idle", Started, true},
        RingingCase{"UserAutoAnswer", AutoAnswer(L"1"), false},
        RingingCase{"AutoAnswerOff", AutoAnswer(L"0"), true},
        RingingCase{"ConnectedCallBelowTheLimit",
                    UnderLimit(L"2", WithCall(ICallControl::Pending, false)), true},
        RingingCase{"ConnectedCallAtTheLimit",
                    UnderLimit(L"1", WithCall(ICallControl::Pending, false)), false},
        RingingCase{"HeldCall", WithCall(ICallControl::Pending, true), true},
        RingingCase{"HeldCallAtTheLimit", UnderLimit(L"1", WithCall(ICallControl::Pending, true)),
                    false},
        RingingCase{"RingingCall", WithCall(ICallControl::NotAllowed, false, true), false},
        RingingCase{"CallBeingSetUp", WithCall(ICallControl::NotAllowed, false), false}),
    [](const testing::TestParamInfo<RingingCase>& info) { return std::string(info.param.name); });

TEST_F(LocalCallManagerTest, TheNoVoiceEngineRefusalSaysWhyInAWarning) {
    manager->Start();
    soundUsable = false;
    sipstacktest::PeerRequest invite;
    invite.body = sipstacktest::SdpText("192.0.2.9");
    receive(Text(invite));
    take();  // 183
    auto refusal = take();
    ASSERT_EQ(sipstacktest::CodeOf(*refusal), 488);
    ASSERT_TRUE(refusal->exists(sip::h_Warnings));
    const auto& warning = refusal->header(sip::h_Warnings).front();
    EXPECT_EQ(warning.code(), 399);
    EXPECT_EQ(warning.text(), "Can't instantiate voice engine. Check sound devices.");
}

TEST_F(LocalCallManagerTest, AScreenSharingInviteGoesToItsObserverInsteadOfBecomingACall) {
    manager->Start();
    std::shared_ptr<mdl::Session> handedOver;
    auto observer = manager->ConnectScreenSharingInvite(
        [&](const sip::SipMessage&, std::shared_ptr<mdl::Session> session) {
            handedOver = std::move(session);
        });
    sipstacktest::PeerRequest invite;
    invite.extra = "Require: x-orlisk-screensharing\r\n";
    invite.body = sipstacktest::SdpText("192.0.2.9");
    receive(Text(invite));
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(sentSummary(), (Lines{"183 INVITE"}));
    EXPECT_TRUE(factory->incoming.empty());
}

TEST_F(LocalCallManagerTest, AnAdmittedCallIsBuiltFromTheInviteListedAndAnnounced) {
    manager->Start();
    sipstacktest::PeerRequest invite;
    invite.from = "\"Peer\" <sip:peer@example.com>;tag=pt";
    invite.extra =
        "Subject: R\xC3\xA9union\r\n"
        "Diversion: <sip:first@example.com>;reason=no-answer;counter=2;limit=5\r\n"
        "Diversion: <sip:second@example.com>;reason=user-busy;privacy=full;screen=yes\r\n"
        "Orlisk-ACD-Support: <tel:+4121555>\r\n";
    invite.body = sipstacktest::SdpText("192.0.2.9");
    receive(Text(invite));
    ASSERT_EQ(factory->incoming.size(), 1u);
    const auto& request = factory->incoming[0];
    EXPECT_EQ(request.caller.uri().toString(), "sip:peer@example.com");
    EXPECT_EQ(request.subject, L"R\u00e9union");
    ASSERT_EQ(request.diversions.size(), 2u);
    EXPECT_EQ(request.diversions[0].divertingParty.uri().toString(), "sip:first@example.com");
    EXPECT_EQ(request.diversions[0].reason, L"no-answer");
    EXPECT_EQ(request.diversions[0].counter, 2);
    EXPECT_EQ(request.diversions[0].limit, 5);
    EXPECT_EQ(request.diversions[1].privacy, L"full");
    EXPECT_EQ(request.diversions[1].screen, L"yes");
    EXPECT_EQ(request.diversions[1].counter, 0);
    ASSERT_TRUE(request.acdSupport);
    EXPECT_EQ(request.acdSupport->uri().toString(), "sip:+4121555@example.com");
    EXPECT_TRUE(request.session);
    EXPECT_EQ(request.autoAnswerDelayMs, -1);
    EXPECT_FALSE(request.intercom);
    EXPECT_EQ(heard, (Lines{"created " + std::string(request.name.begin(), request.name.end())}));
    EXPECT_EQ(alerts->heard, (Lines{"show", "attention"}));
}

TEST_F(LocalCallManagerTest, WithoutThePopUpSettingOnlyAttentionIsAskedFor) {
    settings.Seed(L"/general/popup-incoming-call", L"0");
    manager->Start();
    callIn();
    EXPECT_EQ(alerts->heard, (Lines{"attention"}));
}

TEST_F(LocalCallManagerTest, AnotherAccountsInviteIsLeftToThatAccount) {
    auto mine = std::make_shared<sip::UserProfile>();
    account.SetIdentity(L"me", mine);
    manager->Start();
    callIn();
    EXPECT_TRUE(factory->incoming.empty());
    for (const auto& sent : sentSummary()) EXPECT_NE(sent, "183 INVITE");
}

// The auto-answer delay of a call, from its INVITE, the user's setting and the provisioned
// header answer mode (RFC 5373 leaves a caller's request to the callee's policy).
struct AnswerCase {
    const char* name;
    std::string headers;
    bool intercom;
    bool userAutoAnswer;
    bool headerAnswerMode;
    int delayMs;
};

class AutoAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AutoAnswerTest, DelayIsAsTheCaseSays) {
    const AnswerCase& c = GetParam();
    const auto invite = sip::SipMessage::make(
        "INVITE sip:me@example.com SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.9;branch=z9hG4bK1\r\n"
        "From: <sip:peer@example.com>;tag=1\r\nTo: <sip:me@example.com>\r\nCall-ID: a\r\n"
        "CSeq: 1 INVITE\r\n" +
        c.headers + "Content-Length: 0\r\n\r\n");
    mdl::InviteReader::AnswerPolicy policy;
    policy.userAutoAnswer = c.userAutoAnswer;
    policy.headerAnswerMode = c.headerAnswerMode;
    EXPECT_EQ(mdl::InviteReader::AutoAnswerDelay(*invite, c.intercom, policy), c.delayMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoAnswerTest,
    testing::Values(
        AnswerCase{"None", "", false, false, false, -1},
        AnswerCase{"UserSetting", "", false, true, false, 2000},
        AnswerCase{"AnswerModeAllowed", "Answer-Mode: Auto\r\n", false, false, true, 0},
        AnswerCase{"PrivAnswerModeAllowed", "Priv-Answer-Mode: Auto\r\n", false, false, true, 0},
        AnswerCase{"AnswerModeNotProvisioned", "Answer-Mode: Auto\r\n", false, false, false, -1},
        AnswerCase{"AnswerModeNotProvisionedUserSetting", "Priv-Answer-Mode: Auto\r\n", false, true,
                   false, 2000},
        AnswerCase{"AnswerModeOtherCase", "Answer-Mode: auto\r\n", false, false, true, -1},
        AnswerCase{"AnswerModeManual", "Answer-Mode: Manual\r\n", false, true, true, 2000},
        AnswerCase{"IntercomAtOnce", "Answer-Mode: Manual\r\n", true, false, false, 0},
        AnswerCase{"IntercomAlertInfoDelay",
                   "Alert-Info: <http://x/a>;info=alert-autoanswer;delay=1500\r\n", true, false,
                   false, 1500},
        AnswerCase{"IntercomAlertInfoBadDelay",
                   "Alert-Info: <http://x/a>;info=alert-autoanswer;delay=15s\r\n", true, false,
                   false, 0},
        AnswerCase{"IntercomAlertInfoOtherInfo",
                   "Alert-Info: <http://x/a>;info=ring;delay=1500\r\n", true, false, false, 0},
        AnswerCase{"AlertInfoIgnoredForOrdinaryCalls",
                   "Alert-Info: <http://x/a>;info=alert-autoanswer;delay=1500\r\n", false, false,
                   false, -1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(LocalCallManagerTest, AnAutoAnswerHeaderReachesTheCallOnlyWhenProvisioned) {
    manager->Start();
    sipstacktest::PeerRequest invite;
    invite.extra = "Answer-Mode: Auto\r\n";
    invite.body = sipstacktest::SdpText("192.0.2.9");
    receive(Text(invite));
    ASSERT_EQ(factory->incoming.size(), 1u);
    EXPECT_EQ(factory->incoming[0].autoAnswerDelayMs, -1);
    factory->made.back()->End();
    advance(20ms);
    SetConfiguration(true);
    invite.callId = "call-in-2";
    invite.branch = "z9hG4bKpeer2";
    invite.from = "<sip:peer@example.com>;tag=pt2";
    receive(Text(invite));
    ASSERT_EQ(factory->incoming.size(), 2u);
    EXPECT_EQ(factory->incoming[1].autoAnswerDelayMs, 0);
}

}  // namespace
}  // namespace callmanagertest
