// Process start to registered, and idle memory once registered: the headless engine (signs in
// through the lab server's HTTPS configuration, then REGISTERs over TLS with the provisioned
// HA1) beside baresip (REGISTER over TCP with a password), both against the same lab registrar
// (kamailio) in the same run. Memory is the process's RSS and PSS (smaps_rollup) a second after
// it registered; beside them the shared objects it mapped and its minor page faults, which
// account for most of a cold start. The ratios (ours / baresip's) are printed at the end: the goal
// is at most 1. The engine's row also splits its time into the steps of a sign-in, each counted
// from the start of the process: entering main, the network check passed (the configuration is
// asked for), the configuration and tickets received (the REGISTER goes out), registered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "enginebench.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace enginebench;

// The shared objects `pid` has mapped: each one the dynamic loader opened, mapped and relocated
// before main, the bulk of a cold start.
int SharedObjects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    std::string line;
    while (std::getline(maps, line)) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos) {
            objects.insert(line.substr(path));
        }
    }
    return static_cast<int>(objects.size());
}

// The minor page faults of `pid` so far (proc(5), field 10): loading, relocating and first use
// of code and data.
double MinorFaults(pid_t pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    // The command name in parentheses may hold spaces: fields are counted after it.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 10 && fields >> field; ++i) {
    }
    return std::stod(field);
}

// The peers, started once for the whole run.
Lab& TheLab() {
    static Lab lab;
    return lab;
}

void Report(benchmark::State& state, const std::string& name, double seconds, pid_t pid) {
    std::this_thread::sleep_for(1s);  // settled: registered and idle
    const Memory memory = MemoryOf(pid);
    state.SetIterationTime(seconds);
    Results()[name].Add(seconds, memory);
    state.counters["rss_kB"] = memory.rss;
    state.counters["pss_kB"] = memory.pss;
    state.counters["shared_objects"] = SharedObjects(pid);
    state.counters["minor_faults"] = MinorFaults(pid);
}

// Reads the engine's step lines ("<step> <CLOCK_MONOTONIC ms>", the clock of steady_clock) up to
// "registered"; the milliseconds of each step after `start`. Empty when a line is missing or
// malformed.
std::map<std::string, double> ReadSteps(testsupport::ChildProcess& engine,
                                        Clock::time_point start) {
    const double startMs =
        std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
    std::map<std::string, double> steps;
    while (steps.count("registered") == 0) {
        const auto line = engine.ReadLine(30s);
        if (!line) return {};
        std::istringstream fields(*line);
        std::string step;
        double ms = 0;
        if (!(fields >> step >> ms)) return {};
        steps[step] = ms - startMs;
    }
    return steps;
}

void BM_SignInToRegistered_Dialcraft(benchmark::State& state) {
    Lab& lab = TheLab();
    // Each step's milliseconds summed over the runs, for the means.
    std::map<std::string, double> stepSums;
    int runs = 0;
    for (auto _ : state) {
        testsupport::TempDir work;
        const auto start = Clock::now();
        testsupport::ChildProcess engine(testsupport::ChildProcess::Options{
            .argv = {HEADLESS_SIGNIN, lab.server.BaseUrl(), lab.server.CaFile().string(),
                     lab.registrar.CaFile().string(),
                     "sip:127.0.0.1:" + std::to_string(lab.registrar.TlsPort()) + ";transport=tls",
                     "alice", "alice-secret", work.Path().string()},
            .workingDirectory = work.Path(),
            .logFile = work.Path() / "engine.log",
            .lineFd = 3});
        const auto steps = ReadSteps(engine, start);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (steps.empty()) {
            state.SkipWithError(("no registration: " + engine.LogTail()).c_str());
            break;
        }
        for (const auto& [step, ms] : steps) stepSums[step] += ms;
        ++runs;
        Report(state, "dialcraft", seconds, engine.Pid());
        engine.Terminate();
    }
    for (const auto& [step, sum] : stepSums) state.counters[step + "_ms"] = sum / runs;
}
BENCHMARK(BM_SignInToRegistered_Dialcraft)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_SignInToRegistered_Baresip(benchmark::State& state) {
    Lab& lab = TheLab();
    for (auto _ : state) {
        testsupport::TempDir work;
        const std::uint16_t sipPort = testsupport::FreeLoopbackPortPair();
        std::ofstream(work.Path() / "config")
            << "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" << sipPort
            << "\nnet_interface\t\t127.0.0.1\naudio_player\t\talsa,null\naudio_alert\t\talsa,null\n"
               "audio_source\t\talsa,null\nmodule_path\t\t/usr/lib/baresip/modules\n"
               "module\t\t\tg711.so\nmodule\t\t\talsa.so\nmodule_app\t\taccount.so\n"
               "module_app\t\tmenu.so\n";
        std::ofstream(work.Path() / "accounts")
            << "<sip:bob@" << lab.registrar.Domain()
            << ";transport=tcp>;auth_user=bob;auth_pass=bob-secret;outbound=\"sip:127.0.0.1:"
            << lab.registrar.TcpPort() << ";transport=tcp\";regint=3600\n";
        std::ofstream(work.Path() / "contacts");
        const auto start = Clock::now();
        testsupport::ChildProcess baresip(
            testsupport::ChildProcess::Options{.argv = {"baresip", "-f", work.Path().string()},
                                               .workingDirectory = work.Path(),
                                               .logFile = work.Path() / "baresip.log"});
        // baresip logs the registrar's "200 OK" as soon as it is registered; looked for often
        // enough that the polling adds little to its time.
        const bool registered = testsupport::WaitUntil(
            [&] { return baresip.LogTail(50).find("200 OK") != std::string::npos; }, 30s, 5ms);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!registered) {
            state.SkipWithError(("no registration: " + baresip.LogTail()).c_str());
            break;
        }
        Report(state, "baresip", seconds, baresip.Pid());
        baresip.Terminate();
    }
}
BENCHMARK(BM_SignInToRegistered_Baresip)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& results = Results();
    if (results.count("dialcraft") != 0 && results.count("baresip") != 0) {
        const Figures& ours = results["dialcraft"];
        const Figures& peer = results["baresip"];
        std::printf("start to registered, dialcraft/baresip: %.2f\n",
                    Ratio(ours, peer, &Figures::seconds));
        std::printf("idle RSS, dialcraft/baresip: %.2f\n", Ratio(ours, peer, &Figures::rss));
        std::printf("idle PSS, dialcraft/baresip: %.2f\n", Ratio(ours, peer, &Figures::pss));
    }
    return 0;
}
