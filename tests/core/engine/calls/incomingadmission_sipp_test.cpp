// Incoming calls from SIPp through the engine's real user agent to the local call manager, whose
// calls are real channels on the media subsystem (a silent test sound device): every refusal
// with its SIP status, and admitted calls that ring, are answered and hung up by the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/calls/callchannelfactory.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallmanager.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/contacts/contactservices.h"
#include "engine/core/contactinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/iuaservices.h"
#include "engine/core/ringinggate.h"
#include "engine/core/settingschangeset.h"
#include "engine/engine.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/media/gipsexception.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "quietcallkit.h"
#include "sip_manager/ua/isessionfactory.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/fakesoundsettings.h"
#include "support/fakeuseraccount.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/memoryvcardcache.h"
#include "support/scriptedpowermonitor.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/manualaudioclock.h"

namespace {

using callstest::SilentDevice;

using namespace std::chrono_literals;

// The real channel factory, failing on demand as a voice engine that cannot open a channel does.
class FailingFactory final : public mdl::ICallChannelFactory {
public:
    explicit FailingFactory(std::shared_ptr<mdl::ICallChannelFactory> real)
        : real_(std::move(real)) {}
    std::shared_ptr<mdl::ILocalCallChannel> CreateOutgoing(
        const mdl::OutgoingCallRequest& request) override {
        return real_->CreateOutgoing(request);
    }
    std::shared_ptr<mdl::ILocalCallChannel> CreateIncoming(
        const mdl::IncomingCallRequest& request) override {
        if (fail) throw mdl::GipsException("Can't CreateChannel", 8002);
        return real_->CreateIncoming(request);
    }
    bool fail = false;

private:
    std::shared_ptr<mdl::ICallChannelFactory> real_;
};

// SIPp's steps receiving `responses` in order.
std::string Receptions(const std::vector<std::string>& responses) {
    std::string steps;
    for (const std::string& code : responses) steps += "<recv response=\"" + code + "\"/>";
    return steps;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one SIPp caller sends beyond the defaults.
struct Caller {
    std::string to = "sip:alice@lab.test";
    std::string headers;
    std::string port = "[media_port]";
    std::string protocol = "RTP/AVP";
    std::string payload = "0\r\n      a=rtpmap:0 PCMU/8000";
    // What the answer's body must match, when the call is admitted.
    std::string answer = "m=audio [1-9][0-9]* RTP/AVP 0";
    // The provisional responses expected, in order, before the final one or the 180 the scenario
    // waits for itself.
    std::vector<std::string> provisionals{"183"};
    // The "tinstance" of the Request-URI: the account's own by default.
    std::string instance = "callmgr-test";
};

class IncomingAdmissionSippTest : public ::testing::Test, public mdl::IMediaAccount {
protected:
    // `earlyRinging`: the account has a ringing gate, as the engine's accounts do, so INVITEs the
    // admission would let ring are rung on the SIP stack thread.
    // `sound`: the manager has sound settings, whose devices are not checked yet.
    explicit IncomingAdmissionSippTest(bool earlyRinging = false, bool sound = false) {
        soundSettings.checked = !sound;
        if (earlyRinging) account->SetRingingGate(gate);
        settings->Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine.SetCertificatePath((dir.Path() / "certs").wstring());
        engine.SetUserAgentString("dialcraft-test/1.0");
        mdl::EngineOptions options;
        options.httpManager = http;
        options.networkMonitor = std::make_shared<testsupport::LoopbackNetwork>();
        options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        options.sipPort = testsupport::FreeLoopbackPortPair();
        engine.StartWithOptions(options);
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("<sip:alice@lab.test>"));
        account->SetIdentity(L"callmgr-test", profile);
        UseSrtp("off");
        engine.AddUserAccount(account);
        factory = std::make_shared<FailingFactory>(std::make_shared<mdl::CallChannelFactory>(
            *account, std::shared_ptr<mdl::IMediaAccount>(std::shared_ptr<void>(), this)));
        manager = std::make_unique<mdl::LocalCallManager>(
            *account, std::make_shared<mdl::SilentAlertHandler>(),
            &engine.GetUserAgent()->GetSessionFactory(), sound ? &soundSettings : nullptr, factory,
            [this]() -> std::shared_ptr<mdl::VoiceEngine> {
                ++enginesMade;
                if (!soundUsable) throw mdl::GipsException("Can't Init", 10036);
                return std::make_shared<mdl::VoiceEngine>(settings.get(), remote.get(), &device);
            });
        manager->Start();
    }
    ~IncomingAdmissionSippTest() override {
        manager.reset();
        account.reset();
    }

    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        return engine.GetUserAgent()->GetSessionFactory().CreateOutgoing(target,
                                                                         account->GetUserProfile());
    }

    // SIPp playing `scenario` with its placeholders filled in, as a caller of the user agent.
    std::unique_ptr<testsupport::ChildProcess> Call(const std::string& scenario,
                                                    const Caller& caller, int code = 0,
                                                    bool provisional = true) {
        const auto path = dir.Path() / ("call" + std::to_string(++calls) + ".xml");
        testsupport::WriteFilledScenario(
            std::string(SIPP_SCENARIO_DIR "/") + scenario,
            {{"INSTANCE", caller.instance},
             {"TO", caller.to},
             {"HEADERS", caller.headers},
             {"PORT", caller.port},
             {"PROTOCOL", caller.protocol},
             {"PAYLOAD", caller.payload},
             {"ANSWER", caller.answer},
             {"CODE", std::to_string(code)},
             {"PROVISIONAL", provisional ? Receptions(caller.provisionals) : ""}},
            path);
        return CallWith(path);
    }
    // SIPp playing the filled scenario at `path` as a caller of the user agent.
    std::unique_ptr<testsupport::ChildProcess> CallWith(const std::filesystem::path& path) {
        // SIPp is the registrar; the user agent opens no listening socket, so the calls come
        // over its registered connection (RFC 5626).
        const std::uint16_t sippPort = testsupport::FreeLoopbackPort();
        auto sipp = testsupport::StartSippServer(path, dir.Path(), sippPort, {"-trace_msg"});
        auto profile = ThroughProxy(sippPort);
        profile->setClientOutboundEnabled(true);
        profile->setRegId(1);
        // A new registrar is reached over a new flow. The last caller's SIPp has gone, and its
        // connection with it, but the engine may not have seen that yet: a REGISTER bound to
        // that flow would fail there and never reach this SIPp.
        profile->clearClientOutboundFlowTuple();
        // What the account gives its gate once registered.
        gate->PublishProfile(std::make_shared<const sip::UserProfile>(*profile));
        auto& dum = engine.GetUserAgent()->GetDialogUsageManager();
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = sip::NameAddr("<sip:alice@lab.test>");
        options.userProfile = profile;
        dum.send(dum.makeRegistration(std::move(options)));
        return sipp;
    }

    // The provisioned "srtp-support" text; the calls made afterwards follow it.
    void UseSrtp(const std::string& support) {
        remote = std::make_shared<mdl::RemoteSettings>(
            "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/></codecs>"
            "</configuration-settings><security-settings><srtp-support>" +
            support + "</srtp-support></security-settings></user-info>");
        account->SetRemoteSettings(remote);
    }

    // The account's profile, sending through SIPp on `port`.
    std::shared_ptr<sip::UserProfile> ThroughProxy(std::uint16_t port) {
        auto profile = account->GetUserProfile();
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        return profile;
    }

    // Runs the engine's loop, moving virtual time in small steps, until `done` or 20 s passed.
    bool Drive(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (loop.RunUntil(done, 20ms)) return true;
            loop.AdvanceBy(10ms);
        }
        return done();
    }
    // The messages SIPp exchanged in the last call (its -trace_msg log).
    std::string LastCallMessages() {
        const std::string prefix = "call" + std::to_string(calls) + "_";
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.find("_messages.log") != std::string::npos)
                return ReadFile(entry.path().string());
        }
        return "";
    }
    // The keys of our 200 responses in the last call, in order (SDES inline key material).
    std::vector<std::string> AnsweredKeys() {
        const std::string messages = LastCallMessages();
        const std::string line = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:";
        std::vector<std::string> keys;
        for (auto ok = messages.find("SIP/2.0 200 OK"); ok != std::string::npos;
             ok = messages.find("SIP/2.0 200 OK", ok + 1)) {
            const auto at = messages.find(line, ok);
            // Within that message: SIPp's log parts them with a line of dashes.
            if (at != std::string::npos && at < messages.find("\n-----", ok))
                keys.push_back(messages.substr(at + line.size(), 40));
        }
        return keys;
    }
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    // Registers, then waits without running the engine's thread until SIPp has its 180.
    bool RingsBeforeTheEngineRuns() {
        if (!Drive([&] { return account->GetUserProfile()->getClientOutboundFlowTuple() != 0; }))
            return false;
        return testsupport::WaitUntil(
            [&] { return LastCallMessages().find("SIP/2.0 180 ") != std::string::npos; }, 10s);
    }
    // Runs the engine until SIPp ends; passes when it passed its scenario.
    ::testing::AssertionResult Passed(testsupport::ChildProcess& sipp) {
        if (!Drive([&] { return !sipp.IsRunning(); }))
            return ::testing::AssertionFailure() << "SIPp is still running\n" << sipp.LogTail();
        if (const std::optional<int> status = sipp.Wait(1s); status != 0)
            return ::testing::AssertionFailure()
                   << "SIPp ended with " << (status ? std::to_string(*status) : "no status") << "\n"
                   << sipp.LogTail();
        return ::testing::AssertionSuccess();
    }
    // A caller whose INVITE is refused with `code`: SIPp plays the refusal scenario to its end.
    ::testing::AssertionResult Refused(int code, const Caller& caller = {},
                                       bool provisional = true) {
        return Passed(*Call("invite_admission_uac.xml", caller, code, provisional));
    }
    std::shared_ptr<mdl::LocalCallChannel> RingingCall() {
        std::shared_ptr<mdl::LocalCallChannel> ringing;
        Drive([&] {
            for (const auto& call : manager->GetCalls())
                if (call->GetState() == mdl::ILocalCallChannel::kRinging)
                    ringing = std::dynamic_pointer_cast<mdl::LocalCallChannel>(call);
            return ringing != nullptr;
        });
        return ringing;
    }

    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::shared_ptr<mdl::HttpManager> http =
        std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
    std::shared_ptr<mdl::RemoteSettings> remote;
    voe::ManualAudioClock clock;
    SilentDevice device{clock};
    mdl::Engine engine{settings};
    std::shared_ptr<testsupport::FakeUserAccount> account =
        std::make_shared<testsupport::FakeUserAccount>(http, *settings);
    std::shared_ptr<FailingFactory> factory;
    std::shared_ptr<mdl::RingingGate> gate = std::make_shared<mdl::RingingGate>();
    testsupport::FakeSoundSettings soundSettings;
    bool soundUsable = true;
    int enginesMade = 0;
    int calls = 0;
    std::unique_ptr<mdl::LocalCallManager> manager;
};

TEST_F(IncomingAdmissionSippTest, AnAdmittedCallRingsIsAnsweredAndEndsWithTheCallersBye) {
    Caller caller;
    caller.headers =
        "      Subject: Quarterly figures\r\n"
        "      Diversion: <sip:carol@lab.test>;reason=no-answer;counter=1\r\n"
        "      Alert-Info: <http://lab.test/ring.wav>\r\n";
    auto sipp = Call("invite_admitted_uac.xml", caller);
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    EXPECT_EQ(call->GetSubject(), L"Quarterly figures");
    ASSERT_EQ(call->GetDiversions().size(), 1u);
    EXPECT_EQ(call->GetDiversions()[0].reason, L"no-answer");
    EXPECT_EQ(call->GetDiversions()[0].counter, 1);
    call->Answer();
    ASSERT_TRUE(Passed(*sipp));
    EXPECT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; }))
        << "the ended call left the list";
}

TEST_F(IncomingAdmissionSippTest, AnAutoAnswerRequestThatIsNotProvisionedLeavesTheCallRinging) {
    Caller caller;
    caller.headers = "      Answer-Mode: Auto\r\n      Priv-Answer-Mode: Auto\r\n";
    auto sipp = Call("invite_admitted_uac.xml", caller);
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    loop.AdvanceBy(3s);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kRinging) << "nobody answered";
    call->Answer();
    ASSERT_TRUE(Passed(*sipp));
}

// Each refusal as SIPp sees it; only a stopped manager refuses before the 183.
TEST_F(IncomingAdmissionSippTest, AnUnservableOfferIsRefusedWith488) {
    Caller caller;
    caller.payload = "98\r\n      a=rtpmap:98 unknown/8000";
    ASSERT_TRUE(Refused(488, caller));
    EXPECT_EQ(manager->GetCallsCount(), 0u);
}

// Media go to the peer alone: a group or broadcast destination, session-wide or on the audio
// medium, is refused like an unspecified peer would be.
TEST_F(IncomingAdmissionSippTest, AnOfferToAGroupOrBroadcastAddressIsRefusedWith488) {
    for (const char* connection : {"IN IP4 224.0.0.1", "IN IP4 239.255.255.250",
                                   "IN IP4 255.255.255.255", "IN IP6 ff02::1"}) {
        Caller caller;
        caller.payload =
            std::string("0\r\n      c=") + connection + "\r\n      a=rtpmap:0 PCMU/8000";
        EXPECT_TRUE(Refused(488, caller)) << connection;
    }
    EXPECT_EQ(manager->GetCallsCount(), 0u);
}

// Keys that cannot start SRTP are found before the call rings, wherever the stream needs SRTP:
// when the account requires it, and for every "RTP/SAVP" offer, whose answer must keep that
// transport (RFC 3264 6), so that SRTP off cannot serve it at all.
TEST_F(IncomingAdmissionSippTest, AnSrtpOfferWithoutUsableKeysIsRefusedWith488) {
    const std::string good = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    struct Case {
        const char* srtp;
        const char* protocol;
        std::string crypto;
    };
    const Case cases[] = {
        {"mandatory", "RTP/SAVP", "1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(40, '!')},
        {"mandatory", "RTP/AVP", "1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ="},
        {"prefer", "RTP/SAVP", "1 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"prefer", "RTP/SAVP", "1 AES_CM_128_HMAC_SHA1_32 " + good},
        {"off", "RTP/SAVP", "1 AES_CM_128_HMAC_SHA1_80 " + good},
    };
    for (const Case& c : cases) {
        UseSrtp(c.srtp);
        Caller caller;
        caller.protocol = c.protocol;
        caller.payload = "0\r\n      a=rtpmap:0 PCMU/8000\r\n      a=crypto:" + c.crypto;
        EXPECT_TRUE(Refused(488, caller)) << c.srtp << " " << c.protocol << " " << c.crypto;
    }
    EXPECT_EQ(manager->GetCallsCount(), 0u);
}

// SRTP only preferred: "RTP/AVP" with keys that cannot be used is answered in clear, without
// keys of ours; an "RTP/SAVP" offer with good keys is answered "RTP/SAVP" with ours.
TEST_F(IncomingAdmissionSippTest, AtPreferTheAnswerKeepsTheOffersTransport) {
    UseSrtp("prefer");
    struct Case {
        const char* protocol;
        const char* crypto;
        bool keyed;
    };
    const Case cases[] = {
        {"RTP/AVP", "1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=", false},
        {"RTP/SAVP", "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
         true},
    };
    for (const Case& c : cases) {
        Caller caller;
        caller.protocol = c.protocol;
        caller.payload =
            std::string("0\r\n      a=rtpmap:0 PCMU/8000\r\n      a=crypto:") + c.crypto;
        caller.answer = std::string("m=audio [1-9][0-9]* ") + c.protocol + " 0";
        auto sipp = Call("invite_admitted_uac.xml", caller);
        auto call = RingingCall();
        ASSERT_TRUE(call) << sipp->LogTail();
        call->Answer();
        ASSERT_TRUE(Passed(*sipp)) << c.protocol;
        EXPECT_EQ(AnsweredKeys().size(), c.keyed ? 1u : 0u) << LastCallMessages();
        EXPECT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; }));
    }
}

// RFC 3264 6: an offered stream with port 0 is answered with port 0, and the call runs
// without media.
TEST_F(IncomingAdmissionSippTest, ADisabledAudioStreamIsAnsweredDisabled) {
    Caller caller;
    caller.port = "0";
    caller.answer = "m=audio 0 RTP/AVP 0";
    auto sipp = Call("invite_admitted_uac.xml", caller);
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    call->Answer();
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected);
    ASSERT_TRUE(Passed(*sipp));
}

// A re-offer whose keys cannot be used is refused while the call keeps running on its keys:
// offered the first keys again, it answers with the very keys it answered first.
TEST_F(IncomingAdmissionSippTest, AReofferWithUnusableKeysIsRefusedAndTheCallKeepsItsKeys) {
    const std::string good =
        "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    struct Case {
        const char* srtp;
        const char* protocol;
        std::string bad;
    };
    const Case cases[] = {
        {"prefer", "RTP/AVP", "1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ="},
        {"prefer", "RTP/SAVP", "1 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"mandatory", "RTP/AVP", "1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(40, '*')},
    };
    for (const Case& c : cases) {
        UseSrtp(c.srtp);
        const auto path = dir.Path() / ("call" + std::to_string(++calls) + ".xml");
        testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/invite_srtp_reoffer_uac.xml",
                                         {{"INSTANCE", "callmgr-test"},
                                          {"PROTOCOL", c.protocol},
                                          {"CRYPTO", good},
                                          {"BADCRYPTO", c.bad}},
                                         path);
        auto sipp = CallWith(path);
        auto call = RingingCall();
        ASSERT_TRUE(call) << sipp->LogTail();
        call->Answer();
        ASSERT_TRUE(Drive([&] {
            return LastCallMessages().find("SIP/2.0 488 ") != std::string::npos;
        })) << sipp->LogTail();
        EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kConnected) << c.srtp;
        ASSERT_TRUE(Passed(*sipp)) << c.srtp << " " << c.protocol;
        const std::vector<std::string> keys = AnsweredKeys();
        ASSERT_EQ(keys.size(), 2u) << LastCallMessages();
        EXPECT_EQ(keys[0], keys[1]) << "the answered keys stayed";
        EXPECT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; }));
    }
}

// The first call shows that a voice engine can be made; a later one rings without media, makes
// its engine when answered (the first one went with its call), and answers with its port. A
// microphone muted while the call rang stays muted in the answered call.
TEST_F(IncomingAdmissionSippTest, ARingingCallMakesItsVoiceEngineWhenAnswered) {
    for (int made = 1; made <= 2; ++made) {
        auto sipp = Call("invite_admitted_uac.xml", Caller{});
        auto call = RingingCall();
        ASSERT_TRUE(call) << sipp->LogTail();
        const bool first = made == 1;
        EXPECT_EQ(enginesMade, 1) << made;
        EXPECT_EQ(call->GetVoiceChannel() != nullptr, first) << made;
        if (!first) call->SetMicrophoneMute(true);
        call->Answer();
        EXPECT_EQ(enginesMade, made);
        EXPECT_NE(call->GetVoiceChannel(), nullptr) << made;
        EXPECT_EQ(call->IsMicrophoneMuted(), !first) << made;
        ASSERT_TRUE(Passed(*sipp)) << made;
        ASSERT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; })) << made;
        call.reset();
    }
}

TEST_F(IncomingAdmissionSippTest, WithoutAVoiceEngineTheCallIsRefusedWith488) {
    soundUsable = false;
    ASSERT_TRUE(Refused(488));
}

TEST_F(IncomingAdmissionSippTest, ABusyAccountRefusesWith486) {
    settings->Seed(L"/general/incoming-calls-limit", L"1");
    ASSERT_TRUE(manager->CreateOutgoing(sip::NameAddr("<sip:carol@lab.test>"), nullptr, false, 2,
                                        mdl::AnswerMode::Normal, false));
    ASSERT_TRUE(Refused(486));
    EXPECT_EQ(manager->GetCallsCount(), 1u);
}

TEST_F(IncomingAdmissionSippTest, AChannelThatCannotBeBuiltIsRefusedWith500) {
    factory->fail = true;
    ASSERT_TRUE(Refused(500));
}

TEST_F(IncomingAdmissionSippTest, AStoppedManagerRefusesWith503) {
    manager->Stop();
    ASSERT_TRUE(Refused(503, {}, false));
}

// An outgoing call of the manager on a real channel: its INVITE reaches SIPp, which answers and
// hangs up; the call leaves the list afterwards.
TEST_F(IncomingAdmissionSippTest, AnOutgoingCallOfTheManagerIsAnsweredAndHungUpByTheCallee) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto sipp = testsupport::StartSippServer(SIPP_SCENARIO_DIR "/invite_answer_bye_uas.xml",
                                             dir.Path(), port);
    ThroughProxy(port);
    auto call = manager->CreateOutgoing(sip::NameAddr("<sip:bob@lab.test>"), true);
    ASSERT_TRUE(call);
    EXPECT_TRUE(Drive([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }))
        << sipp->LogTail();
    ASSERT_TRUE(Passed(*sipp));
    EXPECT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; }));
}

// The account's INVITEs ring on the SIP stack thread when the admission would let them ring.
class EarlyRingingSippTest : public IncomingAdmissionSippTest {
protected:
    EarlyRingingSippTest() : IncomingAdmissionSippTest(true) {}
};

// The caller gets 183 then 180, as from an admission on the engine's thread, both sent before
// that thread runs; neither comes again when the engine admits and rings the call.
TEST_F(EarlyRingingSippTest, AnAdmittedCallRingsOnceBeforeTheEngineRunsAndIsAnswered) {
    auto sipp = Call("invite_admitted_uac.xml", Caller{});
    ASSERT_TRUE(RingsBeforeTheEngineRuns()) << sipp->LogTail();
    EXPECT_EQ(manager->GetCallsCount(), 0u) << "the engine has not seen the INVITE yet";
    const std::string early = LastCallMessages();
    ASSERT_NE(early.find("SIP/2.0 183 "), std::string::npos) << early;
    EXPECT_LT(early.find("SIP/2.0 183 "), early.find("SIP/2.0 180 ")) << early;
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    call->Answer();
    ASSERT_TRUE(Passed(*sipp));
    const std::string messages = LastCallMessages();
    EXPECT_EQ(Count(messages, "SIP/2.0 180 "), 1) << messages;
    EXPECT_EQ(Count(messages, "SIP/2.0 183 "), 1) << messages;
    EXPECT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; }));
}

class UncheckedSoundRingingSippTest : public IncomingAdmissionSippTest {
protected:
    UncheckedSoundRingingSippTest() : IncomingAdmissionSippTest(true, true) {}
};

// Right after the start the sound devices are not checked yet: a call then is not rung on the
// stack's thread but by the engine, which checks them.
TEST_F(UncheckedSoundRingingSippTest, ACallBeforeTheDevicesAreCheckedRingsThroughTheEngine) {
    auto first = Call("invite_admitted_uac.xml", Caller{});
    ASSERT_TRUE(
        Drive([&] { return account->GetUserProfile()->getClientOutboundFlowTuple() != 0; }));
    EXPECT_FALSE(testsupport::WaitUntil(
        [&] { return LastCallMessages().find("SIP/2.0 180 ") != std::string::npos; }, 2s))
        << "rung before the devices were checked";
    auto call = RingingCall();
    ASSERT_TRUE(call) << first->LogTail();
    EXPECT_TRUE(soundSettings.DevicesChecked());
    call->Answer();
    ASSERT_TRUE(Passed(*first));
}

// Once the devices are checked (on the loop's turn after the start) calls ring early again.
TEST_F(UncheckedSoundRingingSippTest, OnceTheDevicesAreCheckedACallRingsEarly) {
    soundSettings.Check();
    auto sipp = Call("invite_admitted_uac.xml", Caller{});
    ASSERT_TRUE(RingsBeforeTheEngineRuns()) << sipp->LogTail();
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    call->Answer();
    ASSERT_TRUE(Passed(*sipp));
}

TEST_F(EarlyRingingSippTest, ACallThatRangEarlyIsDeclinedByTheUser) {
    Caller caller;
    caller.provisionals = {"183", "180"};
    auto sipp = Call("invite_admission_uac.xml", caller, 603);
    ASSERT_TRUE(RingsBeforeTheEngineRuns()) << sipp->LogTail();
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    call->HangupClick();
    ASSERT_TRUE(Passed(*sipp));
}

TEST_F(EarlyRingingSippTest, ACallThatRangEarlyIsCancelledByTheCaller) {
    auto sipp = Call("invite_ringing_cancelled_uac.xml", Caller{});
    ASSERT_TRUE(Passed(*sipp));
    EXPECT_TRUE(Drive([&] { return manager->GetCallsCount() == 0; }));
}

// The user's auto-answer is left to the engine: 183, its 180, then the answer 2 s later.
TEST_F(EarlyRingingSippTest, AnAutoAnsweredCallDoesNotRingEarly) {
    {
        // Changed while the manager runs: the gate hears of it.
        mdl::SettingsChangeSet changes(*settings, 0);
        changes.SetInt(L"/general/auto-answer", 1);
    }
    auto sipp = Call("invite_admitted_uac.xml", Caller{});
    ASSERT_TRUE(Passed(*sipp));
    EXPECT_EQ(Count(LastCallMessages(), "SIP/2.0 180 "), 1);
}

// Each refusal comes as without the gate, with no 180 before it (SIPp fails on one).
TEST_F(EarlyRingingSippTest, ACallOverTheIncomingCallLimitDoesNotRingEarly) {
    settings->Seed(L"/general/incoming-calls-limit", L"1");
    ASSERT_TRUE(manager->CreateOutgoing(sip::NameAddr("<sip:carol@lab.test>"), nullptr, false, 2,
                                        mdl::AnswerMode::Normal, false));
    ASSERT_TRUE(Refused(486));
}

TEST_F(EarlyRingingSippTest, AnUnservableOfferDoesNotRingEarly) {
    Caller caller;
    caller.payload = "98\r\n      a=rtpmap:98 unknown/8000";
    ASSERT_TRUE(Refused(488, caller));
}

TEST_F(EarlyRingingSippTest, AStoppedManagerDoesNotRingEarly) {
    manager->Stop();
    ASSERT_TRUE(Refused(503, {}, false));
}

// Refused before any admission: no account of that instance, a Replaces naming no call.
TEST_F(EarlyRingingSippTest, AnInviteForNoAccountDoesNotRingEarly) {
    Caller caller;
    caller.instance = "no-such-account";
    ASSERT_TRUE(Refused(404, caller, false));
}

TEST_F(EarlyRingingSippTest, AnInviteWithReplacesDoesNotRingEarly) {
    Caller caller;
    caller.headers = "      Replaces: no-such-call;to-tag=a;from-tag=b\r\n";
    ASSERT_TRUE(Refused(481, caller, false));
}

// A caller the server vouches for with P-Asserted-Identity, one of the lab's users: the ringing
// call's party is that identity, whose card and picture come from the lab.
class AssertedCallerSippTest : public IncomingAdmissionSippTest {
protected:
    AssertedCallerSippTest() {
        labSettings.Seed(L"/server/address", lab.BaseUrlW());
        labSettings.Seed(L"/server/user-name", L"bob@" + orlisk::Utf8ToWideString(lab.Domain()));
        labSettings.Seed(L"/server/user-pwd", L"bob-secret");
    }
    // The calls' contacts go before the services they learn through.
    ~AssertedCallerSippTest() override { manager.reset(); }
    mdl::IContactServices* GetContactServices() override { return &services; }

    testsupport::LabServerProcess lab;
    testsupport::TempDir certDir;
    mdl::CertStore certs{(certDir.Path() / "certs").wstring(), true, lab.CaFile().wstring()};
    testsupport::MemorySettingsManager labSettings;
    testsupport::FakeUserAccount labAccount{
        std::make_shared<mdl::HttpManager>(&certs, "dialcraft-test/1.0"), labSettings};
    testsupport::MemoryVcardCache cache;
    mdl::ContactServices services{labAccount, labAccount, &cache};
};

TEST_F(AssertedCallerSippTest, TheAssertedIdentityNamesTheCallerWithTheServersCard) {
    Caller caller;
    caller.headers = "      P-Asserted-Identity: \"Alice Archer\" <sip:alice@" + lab.Domain() +
                     ">\r\n      P-Asserted-Identity: <tel:+4611001>\r\n";
    auto sipp = Call("invite_admitted_uac.xml", caller);
    auto call = RingingCall();
    ASSERT_TRUE(call) << sipp->LogTail();
    const auto party = call->GetRemoteContact();
    EXPECT_TRUE(party->IsAsserted());
    EXPECT_EQ(party->GetDisplayName(), L"Alice Archer");
    EXPECT_EQ(party->GetPhoneNumber(), L"+4611001");
    EXPECT_EQ(party->RemoteIdRef().GetAddress(),
              L"alice@" + orlisk::Utf8ToWideString(lab.Domain()));
    int changes = 0;
    const boost::signals2::scoped_connection changed = party->ConnectChanged([&] { ++changes; });
    EXPECT_EQ(party->GetContactInfo(), nullptr) << "fetched on the first request";
    ASSERT_TRUE(Drive([&] { return changes > 0; }));
    const mdl::ContactInfo* record = party->GetContactInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_EQ(record->familyName, L"Archer");
    EXPECT_EQ(record->preferredNumber, L"1001");
    EXPECT_FALSE(record->photoData.empty()) << "the picture came with it";
    call->Answer();
    ASSERT_TRUE(Passed(*sipp));
}

}  // namespace
