// CPU time and memory of an Opus call with SRTP, the headless engine and baresip in the same
// calls, each once the caller and once the callee: the engine (signed in to the lab server over
// HTTPS and the lab registrar over TLS) and baresip (registered over TCP with the same
// registrar) both play the same tone from a 48 kHz file and take in the other's audio at 48 kHz
// (dropping it), at the real-time rate, with the same Opus settings (mono, 32 kbit/s, complexity 5,
// VoIP); the callee answers at once. A first call of two seconds loads what calls need on both
// sides; then the measured calls run for 10 s each. Per call and process: the CPU time (user and
// system, all threads) over the talk, and the memory the call adds (RSS during it less RSS once
// idle after the first call); the one-time load of the first call (idle RSS after it less before
// it) is printed apart. The engine runs without audio processing (the same work as baresip, which
// has none configured), and in the same round again with the echo canceller, noise suppression and
// gain control the program runs by default. Figures are ours / baresip's per call, median
// [min-max] over interleaved rounds (the shared harness), which alternate the roles' order.
// Goal: CPU without processing at most baresip's.
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "baresipphone.h"
#include "enginebench.h"
#include "support/childprocess.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using namespace enginebench;
using Figures = benchrounds::InterleavedRounds::Figures;

// CPU is counted per second of talk, so the quick run's shorter calls give the same figure.
const int kTalkSeconds = benchrounds::FullOrQuick(10, 5);
// Both send the same tone: what an Opus encoder (and the far decoder) does with a tone depends on
// its pitch, by more than the gap measured (600 Hz costs the encoder ~15% more than 440 Hz).
constexpr double kToneHz = 440;

Lab& TheLab() {
    static Lab lab(R"({"userId": "alice", "srtpSupport": "mandatory"})");
    return lab;
}

void Expect(testsupport::ChildProcess& engine, const std::string& step,
            std::chrono::seconds timeout, const e2e::BaresipPhone& peer) {
    const auto line = engine.ReadLine(timeout);
    if (line != step)
        throw std::runtime_error("no \"" + step + "\" from the engine: " + engine.LogTail() +
                                 peer.LogTail());
}

// A call's CPU over the talk (ms per second of call) and the memory it adds (kB), per side.
void Measure(Figures& figures, const std::string& name, pid_t ours, pid_t peer, double ourIdleRss,
             double peerIdleRss, const std::function<void()>& talk) {
    const double ourStart = CpuSeconds(ours);
    const double peerStart = CpuSeconds(peer);
    talk();
    const double ourCpu = 1000 * (CpuSeconds(ours) - ourStart) / kTalkSeconds;
    const double peerCpu = 1000 * (CpuSeconds(peer) - peerStart) / kTalkSeconds;
    const double ourAdded = MemoryOf(ours).rss - ourIdleRss;
    const double peerAdded = MemoryOf(peer).rss - peerIdleRss;
    figures["ours CPU ms/s " + name] = ourCpu;
    figures["baresip CPU ms/s " + name] = peerCpu;
    figures["CPU ratio " + name] = ourCpu / peerCpu;
    figures["ours call kB " + name] = ourAdded;
    figures["baresip call kB " + name] = peerAdded;
}

// One engine (with or without processing) and one baresip in a first call and two measured
// ones, the roles in the order `outFirst` gives.
void Session(Figures& figures, bool processing, bool outFirst) {
    Lab& lab = TheLab();
    const std::string variant = processing ? " +processing" : "";
    e2e::BaresipPhone bob(
        lab.registrar,
        e2e::BaresipPhone::Options{.toneHz = kToneHz,
                                   .dumpAudio = false,
                                   .player = "aubridge,bench",
                                   .moreConfig = "opus_bitrate\t\t32000\nopus_complexity\t\t5\n"
                                                 "opus_application\tvoip\nopus_stereo\t\tno\n"
                                                 "opus_sprop_stereo\tno\n"});
    testsupport::TempDir work;
    testsupport::ChildProcess engine(testsupport::ChildProcess::Options{
        .argv = {HEADLESS_CALL, lab.server.BaseUrl(), lab.server.CaFile().string(),
                 std::to_string(lab.registrar.TlsPort()), lab.registrar.CaFile().string(), "alice",
                 "alice-secret", bob.Aor(), std::to_string(kTalkSeconds), processing ? "1" : "0",
                 outFirst ? "out-in" : "in-out", std::to_string(kToneHz)},
        .workingDirectory = work.Path(),
        .logFile = work.Path() / "engine.log",
        .lineFd = 3});
    const pid_t ours = engine.Pid();
    Expect(engine, "registered", 30s, bob);
    // The engine idles two seconds before its first call, and again after it.
    std::this_thread::sleep_for(1s);
    const double ourIdle = MemoryOf(ours).rss;
    const double peerIdle = MemoryOf(bob.Pid()).rss;
    Expect(engine, "warmed", 60s, bob);
    std::this_thread::sleep_for(1s);
    const double ourWarm = MemoryOf(ours).rss;
    const double peerWarm = MemoryOf(bob.Pid()).rss;
    figures["ours first call kB" + variant] = ourWarm - ourIdle;
    figures["baresip first call kB" + variant] = peerWarm - peerIdle;
    for (const bool out : {outFirst, !outFirst}) {
        if (out) {
            Expect(engine, "connected", 30s, bob);
            Measure(figures, "calling" + variant, ours, bob.Pid(), ourWarm, peerWarm, [&] {
                Expect(engine, "talked", std::chrono::seconds(kTalkSeconds + 30), bob);
            });
        } else {
            if (!bob.Command("dial", "sip:alice@" + lab.registrar.Domain()))
                throw std::runtime_error("baresip did not take the dial command");
            Expect(engine, "connected", 30s, bob);
            Measure(figures, "answering" + variant, ours, bob.Pid(), ourWarm, peerWarm,
                    [] { std::this_thread::sleep_for(std::chrono::seconds(kTalkSeconds)); });
            if (!bob.Command("hangup")) throw std::runtime_error("baresip did not hang up");
        }
        Expect(engine, "ended", 30s, bob);
    }
    Expect(engine, "done", 30s, bob);
    if (engine.Wait(10s) != 0)
        throw std::runtime_error("the engine did not exit: " + engine.LogTail());
}

void Print(const benchrounds::InterleavedRounds& rounds, const std::string& name) {
    std::printf(
        "  %s: CPU ms per s ours %s, baresip %s, ours / baresip %s; memory the call adds kB: "
        "ours %s, baresip %s\n",
        name.c_str(), rounds.Spread("ours CPU ms/s " + name).c_str(),
        rounds.Spread("baresip CPU ms/s " + name).c_str(),
        rounds.Spread("CPU ratio " + name).c_str(), rounds.Spread("ours call kB " + name).c_str(),
        rounds.Spread("baresip call kB " + name).c_str());
}

int Run() {
    TheLab();
    benchrounds::InterleavedRounds rounds;
    rounds.Run([](int round) {
        Figures figures;
        Session(figures, false, round % 2 == 0);
        Session(figures, true, round % 2 == 0);
        return figures;
    });
    std::printf("%s\n", rounds.LoadLine().c_str());
    std::printf("per %d s Opus+SRTP call at 48 kHz, ours as the caller and as the callee:\n",
                kTalkSeconds);
    for (const char* name :
         {"calling", "answering", "calling +processing", "answering +processing"})
        Print(rounds, name);
    std::printf("  the first call's one-time load kB: ours %s (%s with processing), baresip %s\n",
                rounds.Spread("ours first call kB").c_str(),
                rounds.Spread("ours first call kB +processing").c_str(),
                rounds.Spread("baresip first call kB").c_str());
    const bool met =
        rounds.Median("CPU ratio calling") <= 1.0 && rounds.Median("CPU ratio answering") <= 1.0;
    std::printf("CPU without processing at most baresip's in both roles: %s\n",
                benchrounds::Verdict(met));
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "call bench failed: %s\n", error.what());
        return 1;
    }
}
