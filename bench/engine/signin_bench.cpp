// Process start to registered, and idle memory once registered: the headless engine (signs in
// through the lab server's HTTPS configuration, then REGISTERs over TLS with the provisioned
// HA1) beside baresip (REGISTER over TLS with a password, through the registrar as its outbound
// proxy), both against the same lab registrar (kamailio) in the same run. Each round starts both
// cold, one after the other, the first alternating; one untimed start of each before the rounds
// takes the lab's warm-up (its first TLS handshakes and database reads) on neither side.
// Memory is the process's RSS and PSS (smaps_rollup) a second after it registered; beside them the
// shared objects it mapped and its minor page faults, which account for most of a cold start.
// Ours also splits its time into the steps of a sign-in, each counted from the start of the
// process: entering main, the configuration asked for, received (its download), registered.
// A last untimed start of each with the dynamic loader's statistics gives their relocations.
// Figures are the medians [min-max] of the rounds (the shared harness); the goals: start to
// registered at most 2x baresip's, idle RSS at most 2.5x and PSS at most 3.5x.
// SIGNIN_BENCH_PROGRAM names another build of the headless engine to measure in place of this
// one (a copy kept from before a change): runs of the two, taken in turn, share the load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "enginebench.h"
#include "support/childprocess.h"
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

// What the process has mapped, each file's segments together, the anonymous mappings (the heap's
// arenas, the threads' stacks) as one; the largest first by PSS.
std::vector<std::pair<std::string, Memory>> MemoryByMapping(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, Memory> byName;
    std::string line, name;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.empty()) continue;
        if (first.back() != ':') {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            std::string skip, path;
            fields >> skip >> skip >> skip >> skip;
            std::getline(fields >> std::ws, path);
            name = path.empty() ? "[anonymous]" : path;
            continue;
        }
        double kB = 0;
        fields >> kB;
        if (first == "Rss:") byName[name].rss += kB;
        if (first == "Pss:") byName[name].pss += kB;
    }
    std::vector<std::pair<std::string, Memory>> sorted(byName.begin(), byName.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.pss > b.second.pss; });
    return sorted;
}

std::string LargestMappings(const std::vector<std::pair<std::string, Memory>>& mappings,
                            std::size_t count) {
    std::string text;
    char item[320];
    for (std::size_t i = 0; i < mappings.size() && i < count; ++i) {
        const auto slash = mappings[i].first.rfind('/');
        const std::string name =
            slash == std::string::npos ? mappings[i].first : mappings[i].first.substr(slash + 1);
        std::snprintf(item, sizeof item, "\n    %-40s PSS %7.0f kB  RSS %7.0f kB", name.c_str(),
                      mappings[i].second.pss, mappings[i].second.rss);
        text += item;
    }
    return text;
}

// One cold start to registered.
struct Start {
    double ms = 0;
    // Ours only: each step's milliseconds from the start of the process.
    std::map<std::string, double> steps;
    Memory memory;
    int sharedObjects = 0;
    double minorFaults = 0;
    std::vector<std::pair<std::string, Memory>> mappings;
    // With the loader's statistics only: its symbol and relative relocations.
    int relocations = 0;
    int relativeRelocations = 0;
};

// What the process is like once registered and settled.
void Settled(Start& start, pid_t pid) {
    std::this_thread::sleep_for(1s);
    start.memory = MemoryOf(pid);
    start.sharedObjects = SharedObjects(pid);
    start.minorFaults = MinorFaults(pid);
    start.mappings = MemoryByMapping(pid);
}

// The dynamic loader's statistics (LD_DEBUG=statistics) in a log: the first process's counts.
void ReadRelocations(Start& start, const std::string& log) {
    std::smatch match;
    if (std::regex_search(log, match, std::regex(R"(number of relocations: (\d+))"))) {
        start.relocations = std::stoi(match[1]);
    }
    if (std::regex_search(log, match, std::regex(R"(number of relative relocations: (\d+))"))) {
        start.relativeRelocations = std::stoi(match[1]);
    }
}

std::map<std::string, std::string> LoaderStatistics(bool on) {
    if (!on) return {};
    return {{"LD_DEBUG", "statistics"}};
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

// The headless engine this run measures.
std::string OurProgram() {
    const char* other = std::getenv("SIGNIN_BENCH_PROGRAM");
    return other != nullptr && *other != '\0' ? other : HEADLESS_SIGNIN;
}

Start StartOurs(Lab& lab, bool loaderStatistics = false) {
    testsupport::TempDir work;
    // The program trusts one extra CA file for HTTPS and SIP alike: here the lab server's and the
    // registrar's authorities together.
    const auto authorities = work.Path() / "lab-authorities.pem";
    {
        std::ofstream out(authorities, std::ios::binary);
        for (const auto& file : {lab.server.CaFile(), lab.registrar.CaFile()})
            out << std::ifstream(file, std::ios::binary).rdbuf() << '\n';
    }
    const auto begin = Clock::now();
    testsupport::ChildProcess engine(testsupport::ChildProcess::Options{
        .argv = {OurProgram(), lab.server.BaseUrl(), authorities.string(),
                 "sip:127.0.0.1:" + std::to_string(lab.registrar.TlsPort()) + ";transport=tls",
                 "alice", "alice-secret", work.Path().string()},
        .workingDirectory = work.Path(),
        .logFile = work.Path() / "engine.log",
        .environment = LoaderStatistics(loaderStatistics),
        .lineFd = 3});
    Start start;
    start.steps = ReadSteps(engine, begin);
    start.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (start.steps.empty()) throw std::runtime_error("ours did not register: " + engine.LogTail());
    Settled(start, engine.Pid());
    if (loaderStatistics) ReadRelocations(start, engine.LogTail(400));
    engine.Terminate();
    return start;
}

Start StartBaresip(Lab& lab, bool loaderStatistics = false) {
    testsupport::TempDir work;
    const auto argv = BaresipOverTls(work.Path(), lab, "bob");
    const auto begin = Clock::now();
    testsupport::ChildProcess baresip(
        testsupport::ChildProcess::Options{.argv = argv,
                                           .workingDirectory = work.Path(),
                                           .logFile = work.Path() / "baresip.log",
                                           .environment = LoaderStatistics(loaderStatistics)});
    // baresip logs the registrar's "200 OK" as soon as it is registered; looked for often
    // enough that the polling adds little to its time.
    const bool registered = testsupport::WaitUntil(
        [&] { return baresip.LogTail(50).find("200 OK") != std::string::npos; }, 30s, 2ms);
    Start start;
    start.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (!registered) throw std::runtime_error("baresip did not register: " + baresip.LogTail());
    Settled(start, baresip.Pid());
    if (loaderStatistics) ReadRelocations(start, baresip.LogTail(400));
    baresip.Terminate();
    return start;
}

int Run() {
    Lab lab;
    StartOurs(lab);
    StartBaresip(lab);
    std::map<std::string, std::vector<double>> ourSteps;
    benchrounds::InterleavedRounds rounds({.rounds = 7});
    rounds.Run([&](int round) {
        Start ours, peer;
        if (round % 2 == 0) {
            ours = StartOurs(lab);
            peer = StartBaresip(lab);
        } else {
            peer = StartBaresip(lab);
            ours = StartOurs(lab);
        }
        for (const auto& [step, ms] : ours.steps) ourSteps[step].push_back(ms);
        return benchrounds::InterleavedRounds::Figures{
            {"ours ms", ours.ms},
            {"baresip ms", peer.ms},
            {"ours RSS kB", ours.memory.rss},
            {"baresip RSS kB", peer.memory.rss},
            {"ours PSS kB", ours.memory.pss},
            {"baresip PSS kB", peer.memory.pss},
            {"ours shared objects", ours.sharedObjects},
            {"baresip shared objects", peer.sharedObjects},
            {"ours minor faults", ours.minorFaults},
            {"baresip minor faults", peer.minorFaults},
            {"start ratio", ours.ms / peer.ms},
            {"RSS ratio", ours.memory.rss / peer.memory.rss},
            {"PSS ratio", ours.memory.pss / peer.memory.pss}};
    });
    const Start ourLoader = StartOurs(lab, true);
    const Start peerLoader = StartBaresip(lab, true);

    const auto verdict = [&](const char* figure, double goal) {
        return benchrounds::Verdict(rounds.Median(figure) <= goal);
    };
    std::printf("%s\n", rounds.LoadLine().c_str());
    std::printf("start to registered over TLS, ms: ours %s, baresip %s\n",
                rounds.Spread("ours ms").c_str(), rounds.Spread("baresip ms").c_str());
    std::printf(
        "  ours by step from the start: main %s, configuration asked %s, configuration "
        "received %s (its download %.1f ms), registering %s, registered %s\n",
        Spread(ourSteps["main"]).c_str(), Spread(ourSteps["getting-configuration"]).c_str(),
        Spread(ourSteps["configuration-received"]).c_str(),
        benchrounds::Median(ourSteps["configuration-received"]) -
            benchrounds::Median(ourSteps["getting-configuration"]),
        Spread(ourSteps["registering"]).c_str(), Spread(ourSteps["registered"]).c_str());
    std::printf(
        "  ours from main to registered: %.1f ms\n",
        benchrounds::Median(ourSteps["registered"]) - benchrounds::Median(ourSteps["main"]));
    std::printf("  ours / baresip: %s (goal at most 2x): %s\n",
                rounds.Spread("start ratio").c_str(), verdict("start ratio", 2.0));
    std::printf("idle RSS kB: ours %s, baresip %s; ours / baresip %s (goal at most 2.5x): %s\n",
                rounds.Spread("ours RSS kB").c_str(), rounds.Spread("baresip RSS kB").c_str(),
                rounds.Spread("RSS ratio").c_str(), verdict("RSS ratio", 2.5));
    std::printf("idle PSS kB: ours %s, baresip %s; ours / baresip %s (goal at most 3.5x): %s\n",
                rounds.Spread("ours PSS kB").c_str(), rounds.Spread("baresip PSS kB").c_str(),
                rounds.Spread("PSS ratio").c_str(), verdict("PSS ratio", 3.5));
    std::printf("shared objects: ours %s, baresip %s; minor faults: ours %s, baresip %s\n",
                rounds.Spread("ours shared objects").c_str(),
                rounds.Spread("baresip shared objects").c_str(),
                rounds.Spread("ours minor faults").c_str(),
                rounds.Spread("baresip minor faults").c_str());
    std::printf("largest mappings by PSS, ours:%s\n  baresip:%s\n",
                LargestMappings(ourLoader.mappings, 12).c_str(),
                LargestMappings(peerLoader.mappings, 6).c_str());
    std::printf("dynamic loader relocations (symbol / relative): ours %d / %d, baresip %d / %d\n",
                ourLoader.relocations, ourLoader.relativeRelocations, peerLoader.relocations,
                peerLoader.relativeRelocations);
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "signin bench failed: %s\n", error.what());
        return 1;
    }
}
