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
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "baresipphone.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
constexpr int kTalkSeconds = 10;

// User and system CPU seconds of `pid`, all its threads.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// RSS and PSS of `pid` in kB.
std::pair<double, double> Memory(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    double rss = 0, pss = 0;
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string name;
        double kb = 0;
        fields >> name >> kb;
        if (name == "Rss:") rss = kb;
        if (name == "Pss:") pss = kb;
    }
    return {rss, pss};
}

struct Figures {
    double cpu = 0, rss = 0, pss = 0, idleRss = 0;
    int calls = 0;
};

struct Lab {
    Lab() {
        server.Admin("POST", "/_admin/configuration",
                     R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }
    testsupport::LabServerProcess server;
    testsupport::KamailioServer registrar;
};

Lab& TheLab() {
    static Lab lab;
    return lab;
}

std::map<std::string, Figures>& Results() {
    static std::map<std::string, Figures> results;
    return results;
}

void Add(const std::string& name, double cpu, std::pair<double, double> memory, double idleRss) {
    Figures& f = Results()[name];
    f.cpu += cpu;
    f.rss += memory.first;
    f.pss += memory.second;
    f.idleRss += idleRss;
    ++f.calls;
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
        const double bobIdleRss = Memory(bob.Pid()).first;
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
        const double ourIdleRss = Memory(engine.Pid()).first;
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
        const auto ourMemory = Memory(engine.Pid());
        const auto bobMemory = Memory(bob.Pid());
        state.SetIterationTime(ourCpu);
        Add(ours, ourCpu, ourMemory, ourIdleRss);
        Add("baresip", bobCpu, bobMemory, bobIdleRss);
        state.counters["cpu_ms"] = ourCpu * 1000;
        state.counters["baresip_cpu_ms"] = bobCpu * 1000;
        state.counters["rss_kB"] = ourMemory.first;
        state.counters["baresip_rss_kB"] = bobMemory.first;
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
    const auto mean = [](double total, int n) { return n > 0 ? total / n : 0.0; };
    std::printf(
        "per %d s Opus+SRTP call: baresip CPU %.0f ms, RSS %.0f kB (idle %.0f kB), "
        "PSS %.0f kB\n",
        kTalkSeconds, 1000 * mean(peer.cpu, peer.calls), mean(peer.rss, peer.calls),
        mean(peer.idleRss, peer.calls), mean(peer.pss, peer.calls));
    for (const char* name : {"dialcraft", "dialcraft+processing"}) {
        if (results.count(name) == 0) continue;
        const Figures& f = results[name];
        std::printf(
            "per %d s Opus+SRTP call: %s CPU %.0f ms, RSS %.0f kB (idle %.0f kB), "
            "PSS %.0f kB\n",
            kTalkSeconds, name, 1000 * mean(f.cpu, f.calls), mean(f.rss, f.calls),
            mean(f.idleRss, f.calls), mean(f.pss, f.calls));
        // baresip ran in both halves of the run; compare with its mean over all of them.
        std::printf("%s/baresip per call: CPU %.2f, RSS %.2f, RSS growth %.2f, PSS %.2f\n", name,
                    mean(f.cpu, f.calls) / mean(peer.cpu, peer.calls),
                    mean(f.rss, f.calls) / mean(peer.rss, peer.calls),
                    (mean(f.rss, f.calls) - mean(f.idleRss, f.calls)) /
                        (mean(peer.rss, peer.calls) - mean(peer.idleRss, peer.calls)),
                    mean(f.pss, f.calls) / mean(peer.pss, peer.calls));
    }
    return 0;
}
