// CPU time and memory of one Opus call with SRTP, the headless engine and baresip on the same
// call: the engine (signed in to the lab server over HTTPS and the lab registrar over TLS) calls
// baresip (registered over TCP with the same registrar), which answers at once. Each sends a
// tone from a file and takes in the other's audio for 10 s. Per process: the CPU time (user and
// system, all threads) spent between "connected" and "talked", and RSS and PSS (smaps_rollup)
// at the end of that stretch, beside their idle values once registered. The engine runs once
// without audio processing (the same work as baresip, which has none configured) and once with
// the echo canceller, noise suppression and gain control the program runs by default. The
// ratios (ours / baresip's) are printed at the end: the goal is at most 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "baresipphone.h"
#include "enginebench.h"
#include "support/childprocess.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using namespace enginebench;
constexpr int kTalkSeconds = 10;

Lab& TheLab() {
    static Lab lab(R"({"userId": "alice", "srtpSupport": "mandatory"})");
    return lab;
}

void BM_OpusSrtpCall(benchmark::State& state) {
    Lab& lab = TheLab();
    const bool processing = state.range(0) != 0;
    const std::string ours = processing ? "dialcraft+processing" : "dialcraft";
    for (auto _ : state) {
        e2e::BaresipPhone bob(lab.registrar,
                              e2e::BaresipPhone::Options{
                                  .toneHz = 440, .dumpAudio = false, .player = "aubridge,bench"});
        std::this_thread::sleep_for(1s);  // registered and idle
        const double bobIdleRss = MemoryOf(bob.Pid()).rss;
        testsupport::TempDir work;
        testsupport::ChildProcess engine(testsupport::ChildProcess::Options{
            .argv = {HEADLESS_CALL, lab.server.BaseUrl(), lab.server.CaFile().string(),
                     std::to_string(lab.registrar.TlsPort()), lab.registrar.CaFile().string(),
                     "alice", "alice-secret", bob.Aor(), std::to_string(kTalkSeconds),
                     processing ? "1" : "0"},
            .workingDirectory = work.Path(),
            .logFile = work.Path() / "engine.log",
            .lineFd = 3});
        auto step = engine.ReadLine(30s);
        if (!step || *step != "registered") {
            state.SkipWithError(("no registration: " + engine.LogTail()).c_str());
            break;
        }
        // The engine waits two seconds before it calls.
        std::this_thread::sleep_for(1s);
        const double ourIdleRss = MemoryOf(engine.Pid()).rss;
        step = engine.ReadLine(30s);
        if (!step || *step != "connected") {
            state.SkipWithError(("no call: " + engine.LogTail() + bob.LogTail()).c_str());
            break;
        }
        const double ourStart = CpuSeconds(engine.Pid());
        const double bobStart = CpuSeconds(bob.Pid());
        step = engine.ReadLine(std::chrono::seconds(kTalkSeconds + 30));
        if (!step || *step != "talked") {
            state.SkipWithError(("the call broke off: " + engine.LogTail()).c_str());
            break;
        }
        const double ourCpu = CpuSeconds(engine.Pid()) - ourStart;
        const double bobCpu = CpuSeconds(bob.Pid()) - bobStart;
        const Memory ourMemory = MemoryOf(engine.Pid());
        const Memory bobMemory = MemoryOf(bob.Pid());
        state.SetIterationTime(ourCpu);
        Results()[ours].Add(ourCpu, ourMemory, ourIdleRss);
        Results()["baresip"].Add(bobCpu, bobMemory, bobIdleRss);
        state.counters["cpu_ms"] = ourCpu * 1000;
        state.counters["baresip_cpu_ms"] = bobCpu * 1000;
        state.counters["rss_kB"] = ourMemory.rss;
        state.counters["baresip_rss_kB"] = bobMemory.rss;
        engine.ReadLine(15s);  // "ended"
        engine.Terminate();
    }
}
BENCHMARK(BM_OpusSrtpCall)
    ->ArgName("processing")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& results = Results();
    if (results.count("baresip") == 0) return 0;
    const Figures& peer = results["baresip"];
    std::printf(
        "per %d s Opus+SRTP call: baresip CPU %.0f ms, RSS %.0f kB (idle %.0f kB), "
        "PSS %.0f kB\n",
        kTalkSeconds, 1000 * peer.Mean(&Figures::seconds), peer.Mean(&Figures::rss),
        peer.Mean(&Figures::idleRss), peer.Mean(&Figures::pss));
    for (const char* name : {"dialcraft", "dialcraft+processing"}) {
        if (results.count(name) == 0) continue;
        const Figures& f = results[name];
        std::printf(
            "per %d s Opus+SRTP call: %s CPU %.0f ms, RSS %.0f kB (idle %.0f kB), "
            "PSS %.0f kB\n",
            kTalkSeconds, name, 1000 * f.Mean(&Figures::seconds), f.Mean(&Figures::rss),
            f.Mean(&Figures::idleRss), f.Mean(&Figures::pss));
        // baresip ran in both halves of the run; compare with its mean over all of them.
        std::printf("%s/baresip per call: CPU %.2f, RSS %.2f, RSS growth %.2f, PSS %.2f\n", name,
                    Ratio(f, peer, &Figures::seconds), Ratio(f, peer, &Figures::rss),
                    (f.Mean(&Figures::rss) - f.Mean(&Figures::idleRss)) /
                        (peer.Mean(&Figures::rss) - peer.Mean(&Figures::idleRss)),
                    Ratio(f, peer, &Figures::pss));
    }
    return 0;
}
