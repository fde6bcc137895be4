// CPU time per second of call audio: one endpoint of a call (capture, encode, send; receive,
// jitter buffer, decode, playout) with our engine on its file devices, and baresip's the same
// way (its file source, the same codec, a real call between two baresip processes on loopback),
// measured in the same run. Prints both figures and their ratio per codec.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "benchmode.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "voiceengine/dynwebrtc.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/itransport.h"
#include "voiceengine/pulseaudiodevice.h"
#include "voiceengine/realtimeaudioclock.h"
#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voenetwork.h"
#include "voiceengine/voiceengine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// CPU is counted per second of audio, so the quick run's shorter calls give the same figures.
const auto kCall = benchrounds::FullOrQuick<std::chrono::seconds>(10s, 5s);

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc/<pid>/stat.
double ChildCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoul(field);
        } else if (i == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A 30 s two-tone test signal as 16-bit WAV, mono or with the same signal on every channel.
void WriteTone(const std::filesystem::path& path, int rateHz, int channels) {
    const auto frames = static_cast<std::uint32_t>(rateHz) * 30;
    const auto dataBytes = frames * 2 * static_cast<std::uint32_t>(channels);
    std::ofstream out(path, std::ios::binary);
    const auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.put(static_cast<char>(v >> (8 * i)));
        }
    };
    out << "RIFF";
    le(36 + dataBytes, 4);
    out << "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(static_cast<std::uint32_t>(channels), 2);
    le(static_cast<std::uint32_t>(rateHz), 4);
    le(static_cast<std::uint32_t>(rateHz * 2 * channels), 4);
    le(static_cast<std::uint32_t>(2 * channels), 2);
    le(16, 2);
    out << "data";
    le(dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(6.283185307 * 440.0 * t) +
                                                      2000 * std::sin(6.283185307 * 1170.0 * t));
        for (int c = 0; c < channels; ++c) {
            le(static_cast<std::uint16_t>(sample), 2);
        }
    }
}

// Hands one engine's packets straight to the other's channel.
struct Wire final : voe::ITransport {
    Wire(voe::VoENetwork* network, int ch) : to(network), channel(ch) {}
    voe::VoENetwork* to;
    int channel;
    int SendPacket(int, const void* data, std::size_t len) override {
        to->ReceivedRTPPacket(channel, data, len);
        return static_cast<int>(len);
    }
    int SendRTCPPacket(int, const void* data, std::size_t len) override {
        to->ReceivedRTCPPacket(channel, data, len);
        return static_cast<int>(len);
    }
};

struct Endpoint {
    explicit Endpoint(voe::IAudioDevice& device) {
        engine = voe::DynWebRtc::CreateVoiceEngine();
        base = voe::DynWebRtc::GetBaseInterface(engine);
        codec = voe::DynWebRtc::GetCodecInterface(engine);
        network = voe::DynWebRtc::GetNetworkInterface(engine);
        processing = voe::DynWebRtc::GetAudioProcessingInterface(engine);
        base->Init(&device);
        channel = base->CreateChannel();
    }
    ~Endpoint() {
        base->Terminate();
        processing.reset();
        network.reset();
        codec.reset();
        base.reset();
        voe::DynWebRtc::DeleteVoiceEngine(engine, false);
    }
    voe::VoiceEngine* engine = nullptr;
    std::shared_ptr<voe::VoEBase> base;
    std::shared_ptr<voe::VoECodec> codec;
    std::shared_ptr<voe::VoENetwork> network;
    std::shared_ptr<voe::VoEAudioProcessing> processing;
    int channel = -1;
};

// Our engine: a two-way call between two engines in this process, in real time. Returns CPU
// seconds per second of audio for one endpoint.
double OurEngine(const char* codecName, int rateHz, bool processing,
                 const std::filesystem::path& tone, const std::filesystem::path& dir) {
    voe::RealTimeAudioClock clock;
    voe::FileAudioDevice deviceA(clock, {.input = tone, .output = dir / "a-out.wav"});
    voe::FileAudioDevice deviceB(clock, {.input = tone, .output = dir / "b-out.wav"});
    Endpoint a(deviceA);
    Endpoint b(deviceB);
    Wire ab(b.network.get(), b.channel);
    Wire ba(a.network.get(), a.channel);
    a.network->RegisterExternalTransport(a.channel, ab);
    b.network->RegisterExternalTransport(b.channel, ba);
    for (Endpoint* e : {&a, &b}) {
        voe::CodecInst inst;
        for (int i = 0; i < e->codec->NumOfCodecs(); ++i) {
            e->codec->GetCodec(i, inst);
            if (std::string(inst.plname) == codecName && inst.plfreq == rateHz) {
                break;
            }
        }
        e->codec->SetSendCodec(e->channel, inst);
        // As the adapter sets it up outside its minimum-CPU mode.
        e->processing->SetEcStatus(processing, voe::kEcAec);
        e->processing->SetNsStatus(processing, voe::kNsUnchanged);
        e->processing->SetAgcStatus(processing, voe::kAgcUnchanged);
    }
    const double before = ProcessCpuSeconds();
    for (Endpoint* e : {&a, &b}) {
        e->base->StartReceive(e->channel);
        e->base->StartPlayout(e->channel);
        e->base->StartSend(e->channel);
    }
    std::this_thread::sleep_for(kCall);
    for (Endpoint* e : {&a, &b}) {
        e->base->StopSend(e->channel);
        e->base->StopPlayout(e->channel);
    }
    const double cpu = ProcessCpuSeconds() - before;
    a.network->DeRegisterExternalTransport(a.channel);
    b.network->DeRegisterExternalTransport(b.channel);
    return cpu / 2 / std::chrono::duration<double>(kCall).count();
}

// End-to-end audio latency on a private PulseAudio server: engine a records "LoopMic", which
// hears whatever is played into "loop_sink", and sends to engine b, which plays into that same
// sink. A short burst played into the sink is recorded from its monitor, and so is its copy
// after one trip through both engines: capture, encoding, RTP, jitter buffer, decoding, playout
// and both devices' buffers. Returns the delay between the two onsets in ms, or -1.
double EndToEndLatencyMs(const std::filesystem::path& dir) {
    testsupport::PulseAudioServer server;
    const auto pactl = [](std::vector<std::string> argv) {
        argv.insert(argv.begin(), "pactl");
        return testsupport::RunCommand(argv).Succeeded();
    };
    if (!pactl({"load-module", "module-null-sink", "sink_name=loop_sink",
                "sink_properties=device.description=LoopSink"}) ||
        !pactl({"load-module", "module-remap-source", "source_name=loop_mic",
                "master=loop_sink.monitor", "source_properties=device.description=LoopMic"})) {
        return -1;
    }
    voe::PulseAudioDevice deviceA;
    voe::PulseAudioDevice deviceB;
    Endpoint a(deviceA);
    Endpoint b(deviceB);
    const auto select = [](voe::PulseAudioDevice& device, bool output, const std::string& name) {
        const int count = output ? device.PlayoutDevices() : device.RecordingDevices();
        for (int i = 0; i < count; ++i) {
            std::string n;
            (output ? device.PlayoutDeviceName(i, n) : device.RecordingDeviceName(i, n));
            if (n == name) {
                return output ? device.SetPlayoutDevice(i) : device.SetRecordingDevice(i);
            }
        }
        return -1;
    };
    if (select(deviceA, false, "LoopMic") != 0 || select(deviceB, true, "LoopSink") != 0) {
        return -1;
    }
    Wire ab(b.network.get(), b.channel);
    a.network->RegisterExternalTransport(a.channel, ab);
    b.base->StartReceive(b.channel);
    b.base->StartPlayout(b.channel);
    a.base->StartSend(a.channel);
    std::this_thread::sleep_for(1500ms);

    const auto recording = dir / "loop.raw";
    testsupport::ChildProcess parec(
        {.argv = {"parec", "--raw", "-d", "loop_sink.monitor", "--rate=48000", "--channels=1",
                  "--format=s16le", "--latency-msec=10"},
         .outputFile = recording});
    std::this_thread::sleep_for(700ms);
    std::string burst;
    for (int n = 0; n < 48000 * 30 / 1000; ++n) {
        const auto v =
            static_cast<std::int16_t>(20000 * std::sin(6.283185307 * 1000.0 * n / 48000));
        burst.push_back(static_cast<char>(v & 0xFF));
        burst.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    testsupport::RunCommand(
        {"pacat", "--raw", "-d", "loop_sink", "--rate=48000", "--channels=1", "--format=s16le"},
        {.input = burst});
    std::this_thread::sleep_for(1500ms);
    parec.Terminate();
    a.base->StopSend(a.channel);
    b.base->StopPlayout(b.channel);
    a.network->DeRegisterExternalTransport(a.channel);

    // Onsets in 2 ms windows: the burst, then the first window loud again after a quiet gap.
    std::ifstream in(recording, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data());
    const std::size_t window = 96;
    std::vector<double> rms;
    for (std::size_t start = 0; start + window <= bytes.size() / 2; start += window) {
        double sum = 0;
        for (std::size_t i = 0; i < window; ++i)
            sum += double(samples[start + i]) * samples[start + i];
        rms.push_back(std::sqrt(sum / window));
    }
    const double threshold = 2000;
    std::size_t first = 0;
    while (first < rms.size() && rms[first] < threshold) ++first;
    std::size_t quiet = first;
    while (quiet < rms.size() && rms[quiet] >= threshold) ++quiet;
    std::size_t second = quiet;
    while (second < rms.size() && rms[second] < threshold) ++second;
    if (second >= rms.size()) {
        return -1;
    }
    return static_cast<double>(second - first) * 2.0;
}

std::string BaresipConfig(const std::filesystem::path& tone, std::uint16_t sip, std::uint16_t rtp,
                          const char* module, const char* filter) {
    std::ostringstream c;
    c << "poll_method\tepoll\nsip_listen\t127.0.0.1:" << sip << "\nnet_interface\t127.0.0.1\n"
      << "audio_player\taubridge,player\naudio_alert\taubridge,player\naudio_source\taufile,"
      << tone.string() << "\nrtp_ports\t" << rtp << "-" << rtp + 10
      << "\nmodule_path\t/usr/lib/baresip/modules\nmodule\t" << module
      << "\nmodule\taufile.so\nmodule\taubridge.so\nmodule_app\taccount.so\nmodule_app\tmenu.so\n";
    if (filter != nullptr) {
        c << "module\t" << filter << "\n";
    }
    return c.str();
}

// baresip: bob answers, alice calls him; both send their file source and play into baresip's
// own audio bridge device, paced by its thread (ALSA's null device is not paced: its player
// would spin, and a sound server would add its client's cost). CPU of both during the call, less
// what they burn idle, per endpoint and second.
double Baresip(const char* module, const char* filter, const std::filesystem::path& tone,
               const std::filesystem::path& base) {
    const std::uint16_t bobPort = testsupport::FreeLoopbackPortPair();
    const std::uint16_t alicePort = testsupport::FreeLoopbackPortPair();
    const std::uint16_t rtpBase = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
    const auto setUp = [&](const char* name, std::uint16_t port, std::uint16_t rtp) {
        const auto d = base / name;
        std::filesystem::create_directories(d);
        std::ofstream(d / "config") << BaresipConfig(tone, port, rtp, module, filter);
        std::ofstream(d / "accounts")
            << "<sip:" << name << "@127.0.0.1>;regint=0;answermode=auto\n";
        std::ofstream(d / "contacts");
        return d;
    };
    const auto bobDir = setUp("bob", bobPort, rtpBase);
    const auto aliceDir = setUp("alice", alicePort, static_cast<std::uint16_t>(rtpBase + 20));
    const int callSeconds = static_cast<int>(kCall.count());
    testsupport::ChildProcess bob(
        {.argv = {"baresip", "-f", bobDir.string(), "-t", std::to_string(callSeconds + 8)},
         .workingDirectory = bobDir,
         .logFile = bobDir / "log"});
    std::this_thread::sleep_for(1500ms);
    const double bobIdleStart = ChildCpuSeconds(bob.Pid());
    std::this_thread::sleep_for(2s);
    const double bobIdlePerSecond = (ChildCpuSeconds(bob.Pid()) - bobIdleStart) / 2;

    testsupport::ChildProcess alice({.argv = {"baresip", "-f", aliceDir.string(), "-e",
                                              "/dial sip:bob@127.0.0.1:" + std::to_string(bobPort),
                                              "-t", std::to_string(callSeconds + 3)},
                                     .workingDirectory = aliceDir,
                                     .logFile = aliceDir / "log"});
    std::this_thread::sleep_for(1500ms);  // call set up, media running
    const double start = ChildCpuSeconds(bob.Pid()) + ChildCpuSeconds(alice.Pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(kCall - 2s);
    const double cpu = ChildCpuSeconds(bob.Pid()) + ChildCpuSeconds(alice.Pid()) - start;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool established = alice.LogTail(200).find("Call established") != std::string::npos ||
                             bob.LogTail(200).find("Call established") != std::string::npos;
    alice.Terminate();
    bob.Terminate();
    if (!established) {
        std::cerr << "baresip call not established:\n" << alice.LogTail() << bob.LogTail();
        return -1;
    }
    return (cpu / seconds - 2 * bobIdlePerSecond) / 2;
}

}  // namespace

int main() {
    testsupport::TempDir dir;
    std::printf(
        "CPU time per second of call audio, one endpoint (send and receive), %lld s calls in "
        "real time.\nours: file devices, two engines in one process; baresip: two processes, "
        "aufile source, aubridge player\n",
        static_cast<long long>(kCall.count()));
    struct Case {
        const char* label;
        const char* ours;
        int rateHz;
        bool processing;
        const char* baresipModule;
        const char* baresipFilter;
        int baresipChannels;
    };
    // With processing: ours runs echo cancellation, noise suppression and gain control; Debian's
    // baresip has no echo canceller module, so its peer runs speex_pp (noise suppression and
    // gain control) only.
    const Case cases[] = {{"G.711 (PCMU)", "PCMU", 8000, false, "g711.so", nullptr, 1},
                          {"Opus", "opus", 48000, false, "opus.so", nullptr, 2},
                          {"Opus+EC/NS/AGC", "opus", 48000, true, "opus.so", "speex_pp.so", 2}};
    for (const auto& c : cases) {
        // Each side gets its source in the codec's own format (baresip's file source insists:
        // opus runs at 48 kHz in two channels there).
        // A folder name without blanks or commas: baresip's file source setting splits at them.
        const auto work = dir.Path() / (std::string(c.ours) + (c.processing ? "-processing" : ""));
        std::filesystem::create_directories(work);
        WriteTone(work / "ours.wav", c.rateHz, 1);
        WriteTone(work / "theirs.wav", c.rateHz, c.baresipChannels);
        const double ours = OurEngine(c.ours, c.rateHz, c.processing, work / "ours.wav", work);
        const double theirs = Baresip(c.baresipModule, c.baresipFilter, work / "theirs.wav", work);
        std::printf("%-14s ours %7.3f ms/s   baresip %7.3f ms/s   ratio ours/baresip %.2f\n",
                    c.label, ours * 1000, theirs * 1000, theirs > 0 ? ours / theirs : 0.0);
        std::fflush(stdout);
    }
    const double latency = EndToEndLatencyMs(dir.Path());
    std::printf(
        "End-to-end latency, capture to far-end playout on PulseAudio null devices (PCMU "
        "send codec, loopback RTP): %.0f ms\n",
        latency);
    return 0;
}
