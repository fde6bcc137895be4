// The ringing gate that lets an account's new INVITEs ring on the SIP stack thread: what the
// local call manager's admission picture lets ring, and how the gate is held between an early
// 180 and the admission on the engine's thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/calls/ringingadmission.h"
#include "engine/core/ringinggate.h"
#include "engine/core/settingschangeset.h"
#include "engine/media/voiceengine.h"
#include "localcallmanagerfixture.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"

namespace callmanagertest {
namespace {

const std::string kPcmuOffer =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

std::shared_ptr<sip::SipMessage> Invite(const std::string& to, const std::string& headers,
                                        const std::string& body) {
    return sip::SipMessage::make(
        "INVITE sip:me@example.com SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.9;branch=z9hG4bK1\r\n"
        "From: <sip:peer@example.com>;tag=1\r\nTo: <" +
        to + ">\r\nCall-ID: a\r\nCSeq: 1 INVITE\r\n" + headers +
        (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::shared_ptr<sip::SipMessage> PlainInvite() {
    return Invite("sip:me@example.com", "", kPcmuOffer);
}

struct RingCase {
    const char* name;
    std::string to;
    std::string headers;
    std::string body;
    bool userAutoAnswer;
    bool headerAnswerMode;
    mdl::PreferedRTPEncryptionLevel encryption;
    bool rings;
};

class RingingAdmissionTest : public testing::TestWithParam<RingCase> {};

TEST_P(RingingAdmissionTest, RingsOnlyWhatTheAdmissionWouldLetRing) {
    const RingCase& c = GetParam();
    const mdl::RemoteSettings remote(Configuration(false));
    mdl::InviteReader::AnswerPolicy policy;
    policy.userAutoAnswer = c.userAutoAnswer;
    policy.headerAnswerMode = c.headerAnswerMode;
    const mdl::RingingAdmission admission(
        policy,
        std::make_shared<const mdl::CodecNegotiator>(mdl::VoiceEngine::MakeNegotiator(&remote)),
        c.encryption);
    EXPECT_EQ(admission.MayRing(*Invite(c.to, c.headers, c.body)), c.rings);
}

const std::string kMe = "sip:me@example.com";
const std::string kUnservable =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 98\r\na=rtpmap:98 unknown/8000\r\n";
const std::string kNoPort =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\n"
    "m=audio 65535 RTP/AVP 0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RingingAdmissionTest,
    testing::Values(
        RingCase{"plain", kMe, "", kPcmuOffer, false, false, mdl::kSrtpOffered, true},
        RingCase{"offerless", kMe, "", "", false, false, mdl::kSrtpOffered, true},
        RingCase{"unservable", kMe, "", kUnservable, false, false, mdl::kSrtpOffered, false},
        RingCase{"unusable", kMe, "", kNoPort, false, false, mdl::kSrtpOffered, false},
        RingCase{"srtpRequired", kMe, "", kPcmuOffer, false, false, mdl::kSrtpRequired, false},
        RingCase{"intercom", kMe + ";intercom=true", "", kPcmuOffer, false, false,
                 mdl::kSrtpOffered, false},
        RingCase{"screenSharing", kMe, "Require: x-orlisk-screensharing\r\n", kPcmuOffer, false,
                 false, mdl::kSrtpOffered, false},
        RingCase{"userAutoAnswer", kMe, "", kPcmuOffer, true, false, mdl::kSrtpOffered, false},
        RingCase{"answerModeHonoured", kMe, "Answer-Mode: Auto\r\n", kPcmuOffer, false, true,
                 mdl::kSrtpOffered, false},
        RingCase{"answerModeNotProvisioned", kMe, "Answer-Mode: Auto\r\n", kPcmuOffer, false, false,
                 mdl::kSrtpOffered, true}),
    [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

// Lets every INVITE ring.
class RingAll final : public mdl::IRingingAdmission {
public:
    bool MayRing(const sip::SipMessage&) const override { return true; }
};

class RingingGateTest : public testing::Test {
protected:
    RingingGateTest() {
        gate.PublishProfile(profile);
        gate.PublishAdmission(std::make_shared<RingAll>());
    }

    mdl::RingingGate gate;
    std::shared_ptr<const sip::UserProfile> profile = std::make_shared<sip::UserProfile>();
};

TEST_F(RingingGateTest, AnEarlyCallHoldsTheGateUntilTheEngineReleasesIt) {
    EXPECT_EQ(gate.Admit(*PlainInvite()), profile);
    EXPECT_EQ(gate.Admit(*PlainInvite()), nullptr) << "the first call would make it busy";
    gate.Release();
    EXPECT_EQ(gate.Admit(*PlainInvite()), profile);
}

TEST_F(RingingGateTest, NothingRingsWithoutARegisteredProfileOrAnAdmission) {
    gate.PublishProfile(nullptr);
    EXPECT_EQ(gate.Admit(*PlainInvite()), nullptr);
    gate.PublishProfile(profile);
    gate.PublishAdmission(nullptr);
    EXPECT_EQ(gate.Admit(*PlainInvite()), nullptr);
    gate.PublishAdmission(std::make_shared<RingAll>());
    EXPECT_EQ(gate.Admit(*PlainInvite()), profile) << "a refused INVITE leaves the gate free";
}

// What the local call manager publishes follows what its admission checks.
class ManagerRingingTest : public LocalCallManagerTest {
protected:
    ManagerRingingTest() {
        account.SetRingingGate(gate);
        gate->PublishProfile(std::make_shared<sip::UserProfile>());
    }
    bool Rings() {
        const bool rings = gate->Admit(*PlainInvite()) != nullptr;
        gate->Release();
        return rings;
    }

    std::shared_ptr<mdl::RingingGate> gate = std::make_shared<mdl::RingingGate>();
};

TEST_F(ManagerRingingTest, OnlyAStartedIdleManagerLetsCallsRingAtOnce) {
    EXPECT_FALSE(Rings()) << "not started";
    manager->Start();
    EXPECT_TRUE(Rings());
    factory->configure = [](Call& c) { c.incomingUnanswered = true; };
    auto ringing = manager->CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), false);
    ASSERT_TRUE(ringing);
    EXPECT_FALSE(Rings()) << "a call rings already: busy";
    Of(ringing).SetState(mdl::ILocalCallChannel::kTerminated);
    manager->RemoveChannel(ringing->GetName());
    EXPECT_TRUE(Rings());
    manager->Stop();
    EXPECT_FALSE(Rings());
    manager->Start();
    manager.reset();
    EXPECT_FALSE(Rings()) << "no manager";
}

TEST_F(ManagerRingingTest, SettingsThatChangeTheAdmissionReachTheGate) {
    manager->Start();
    {
        mdl::SettingsChangeSet changes(settings, 0);
        changes.SetInt(L"/general/auto-answer", 1);
    }
    EXPECT_FALSE(Rings()) << "answered by itself";
    {
        mdl::SettingsChangeSet changes(settings, 0);
        changes.SetInt(L"/general/auto-answer", 0);
        changes.SetInt(L"/general/incoming-calls-limit", 1);
    }
    EXPECT_TRUE(Rings());
    ConnectedCall();
    EXPECT_FALSE(Rings()) << "the limit of one call is reached";
}

}  // namespace
}  // namespace callmanagertest
