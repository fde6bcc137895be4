// Real media with baresip through the lab's kamailio: our agent's SDP channel on the real SIP
// stack and voice engine (file devices on a real-time clock) in a call with baresip (auto
// answer, a WAV file as its microphone, its decoded audio dumped to WAV). A tone goes each way
// and is found by its frequency at the other end; G.711 with SRTP and RFC 4733 digits both
// ways, G.722 and Opus when we call, AMR octet-aligned when baresip calls us.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/media/sdpchannel.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "mediacalldriver.h"
#include "peermediatest.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/loopbackaddress.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/itelephoneeventobserver.h"
#include "voiceengine/realtimeaudioclock.h"
#include "voiceengine/voedtmf.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

using mediatest::kAmplitude;
using mediatest::kMinimumToneRms;
using mediatest::kOurTone;
constexpr double kTheirTone = 440;

class DigitRecorder final : public voe::ITelephoneEventObserver {
public:
    void OnReceivedTelephoneEventOutOfBand(int, int eventCode, bool endOfEvent) override {
        if (!endOfEvent) {
            last = eventCode;
        }
    }
    std::atomic<int> last{-1};
};

// Sends one command to baresip's ctrl_tcp socket as a netstring of JSON.
void BaresipCommand(std::uint16_t port, const std::string& command, const std::string& params) {
    const std::string json =
        R"({"command":")" + command + R"(","params":")" + params + R"(","token":"t"})";
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = testsupport::LoopbackAddress(port);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "baresip's control port " << port << ": " << std::strerror(errno);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    char reply[512];
    recv(fd, reply, sizeof reply, 0);  // baresip has taken the command once it answers
    close(fd);
}

struct MediaCase {
    const char* name;
    const char* codec;  // provisioned on our side, the only one offered with telephone-event
    const char* module;
    int rate;
    bool srtp;
    bool digits;
};

class BaresipMediaTest : public mediatest::PeerMediaTest<MediaCase> {
protected:
    std::shared_ptr<sip::UserProfile> alice() {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@" + lab_.Domain()));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(lab_.TcpPort()) + ";transport=tcp"));
        return profile;
    }

    // baresip as bob, registered with the lab; `extra` are more account parameters and
    // `arguments` more command-line arguments.
    void startBaresip(const MediaCase& c, const std::string& extra,
                      const std::vector<std::string>& arguments) {
        voetest::WriteToneWav(dir_.Path() / "theirs.wav", c.rate, kTheirTone, kAmplitude, 30);
        const std::uint16_t sipPort = testsupport::FreeLoopbackPortPair();
        ctrlPort_ = testsupport::FreeLoopbackPort();
        std::ofstream(dir_.Path() / "config")
            << "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" << sipPort
            << "\nnet_interface\t\t127.0.0.1\naudio_player\t\talsa,null\n"
            // A mono file feeds every codec, Opus's two channels included.
            << "ausrc_srate\t\t" << c.rate << "\nausrc_channels\t\t1\n"
            << "audio_alert\t\talsa,null\naudio_source\t\taufile,"
            << (dir_.Path() / "theirs.wav").string()
            << "\nmodule_path\t\t/usr/lib/baresip/modules\n"
            << "module\t\t\t" << c.module << "\nmodule\t\t\tsrtp.so\nmodule\t\t\taufile.so\n"
            << "module\t\t\talsa.so\nmodule\t\t\tsndfile.so\nsnd_path\t\t" << dir_.Path().string()
            << "\nmodule_app\t\taccount.so\nmodule_app\t\tmenu.so\nmodule_app\t\tctrl_tcp.so\n"
            << "ctrl_tcp_listen\t\t127.0.0.1:" << ctrlPort_ << "\n";
        std::ofstream(dir_.Path() / "accounts")
            << "<sip:bob@" << lab_.Domain() << ";transport=tcp>;auth_user=bob;auth_pass=bob-secret;"
            << "outbound=\"sip:127.0.0.1:" << lab_.TcpPort()
            << ";transport=tcp\";regint=300;answermode=auto" << extra << "\n";
        std::ofstream(dir_.Path() / "contacts");
        std::vector<std::string> argv = {"baresip", "-f", dir_.Path().string(), "-t", "40"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        baresip_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = argv, .workingDirectory = dir_.Path(), .logFile = dir_.Path() / "baresip.log"});
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !lab_.Bindings("bob").empty(); }, 20s))
            << baresip_->LogTail() << lab_.Process().LogTail();
    }

    bool awaitEvent(const std::string& event) {
        return gui_.RunUntil(
            [&] {
                return std::find(driver_->events.begin(), driver_->events.end(), event) !=
                       driver_->events.end();
            },
            30s);
    }
    bool awaitLog(const std::string& text) {
        return gui_.RunUntil([&] { return baresip_->LogTail(200).find(text) != std::string::npos; },
                             20s);
    }
    // Lets audio flow for `duration` of real time, serving the GUI loop meanwhile.
    void talk(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        gui_.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, duration + 5s);
    }

    // Hangs up, lets our devices write their files and baresip close its dump.
    void hangUp() {
        driver_->Channel()->ReleaseMedia();
        EXPECT_TRUE(awaitLog("session closed")) << baresip_->LogTail();
        driver_.reset();
        engine_.reset();
        device_.reset();
        baresip_->Terminate();
    }

    void expectTonesBothWays(int theirRate) {
        const auto heard =
            voetest::BestSecondOfWav(dir_.Path() / "heard.wav", kTheirTone, 1.0, 4.5);
        EXPECT_GT(heard.toneRms, kMinimumToneRms) << "our side heard no tone";
        EXPECT_GT(heard.Purity(), 0.7);
        std::filesystem::path dump;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("dump-") && name.ends_with("-dec.wav")) {
                dump = entry.path();
            }
        }
        ASSERT_FALSE(dump.empty()) << baresip_->LogTail();
        const auto theirs = voetest::BestSecondOfWav(dump, kOurTone, 1.0, 4.5);
        EXPECT_GT(theirs.toneRms, kMinimumToneRms) << "baresip heard no tone at " << theirRate;
        EXPECT_GT(theirs.Purity(), 0.7);
    }

    testsupport::KamailioServer lab_;
    std::unique_ptr<testsupport::ChildProcess> baresip_;
    std::uint16_t ctrlPort_ = 0;
};

TEST_P(BaresipMediaTest, OurCallCarriesAToneEachWay) {
    const MediaCase& c = GetParam();
    startBaresip(c, c.srtp ? ";mediaenc=srtp-mand" : "", {});
    startOurSide({c.codec, "telephone-event"}, c.srtp ? kSrtpRequired : kSrtpNone, alice());
    driver_->Call(sip::NameAddr("sip:bob@" + lab_.Domain()));
    ASSERT_TRUE(awaitEvent("answer executed")) << testing::PrintToString(driver_->events)
                                               << baresip_->LogTail() << lab_.Process().LogTail();
    EXPECT_EQ(driver_->Channel()->GetRtpEncryptionLevel(), c.srtp ? kMediaSrtp : kMediaPlainRtp);
    DigitRecorder digits;
    engine_->GetDtmfInterface()->RegisterTelephoneEventDetection(
        driver_->Channel()->GetVoiceChannel()->NetworkChannel(), digits);
    bool rtp = false;
    boost::signals2::scoped_connection rtpConnection =
        driver_->Channel()->ConnectOnRTPPacket([&rtp] { rtp = true; });
    // The tones are measured in their cleanest second between 1 s and 4.5 s; the digits come
    // afterwards.
    talk(5s);
    EXPECT_TRUE(rtp) << "the peer's RTP was announced";

    if (c.digits) {
        EXPECT_TRUE(driver_->Channel()->SendDtmf(5));
        EXPECT_TRUE(awaitLog("received event: '5'")) << baresip_->LogTail();
        BaresipCommand(ctrlPort_, "sndcode", "7");
        EXPECT_TRUE(gui_.RunUntil([&] { return digits.last == 7; }, 10s)) << baresip_->LogTail();
    }
    engine_->GetDtmfInterface()->DeRegisterTelephoneEventDetection(
        driver_->Channel()->GetVoiceChannel()->NetworkChannel());
    hangUp();
    expectTonesBothWays(c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, BaresipMediaTest,
    ::testing::Values(MediaCase{"PcmuSrtpDigits", "PCMU", "g711.so", 8000, true, true},
                      MediaCase{"G722", "G722", "g722.so", 16000, false, false},
                      MediaCase{"Opus", "opus", "opus.so", 48000, false, false}),
    [](const auto& info) { return info.param.name; });

// baresip offers AMR (octet-aligned, its amr module's only mode) to alice, who answers it.
TEST_F(BaresipMediaTest, AnAmrCallFromBaresipCarriesAToneEachWay) {
    auto profile = alice();
    profile->setDigestCredential(
        lab_.Realm(), "alice",
        sip::DigestCalculator::hashHex(sip::DigestCalculator::Algorithm::Md5,
                                       "alice:" + lab_.Realm() + ":alice-secret"),
        true);
    profile->setInstanceId("<urn:uuid:00000000-0000-4000-8000-00000000a11c>");
    profile->setClientOutboundEnabled(true);
    profile->setRegId(1);
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = profile->getDefaultFrom();
    options.userProfile = profile;
    agent_->GetDum().send(agent_->GetDum().makeRegistration(std::move(options)));
    ASSERT_TRUE(gui_.RunUntil([&] { return profile->getClientOutboundFlowTuple() != 0; }, 20s))
        << lab_.Process().LogTail();
    startOurSide({"AMR", "telephone-event"}, kSrtpNone, profile);

    startBaresip(MediaCase{"Amr", "AMR", "amr.so", 8000, false, false}, "",
                 {"-e", "/dial sip:alice@" + lab_.Domain()});
    ASSERT_TRUE(awaitEvent("answered"))
        << testing::PrintToString(driver_->events) << baresip_->LogTail();
    talk(5s);
    hangUp();
    expectTonesBothWays(8000);
}

}  // namespace
}  // namespace mdl
