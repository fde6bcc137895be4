// How fast and at what CPU cost an incoming call rings: the headless engine (the account, its
// local call manager, a call channel and a voice engine made for each call, as the program
// admits a call) beside baresip, each signed in to the same lab registrar (kamailio) over TLS
// with RFC 5626 outbound. SIPp calls each through the registrar over TCP at the same rate, one
// call at a time; every call rings for a moment and its caller gives up (CANCEL, 487, ACK), as
// a call nobody takes. Neither side plays a ring tone. Per round and side: INVITE sent to 180
// received as SIPp's message trace times it (microseconds, the registrar's two hops included),
// median and 95th percentile, and the callee's CPU time (all its threads) and context switches
// per call set up and cancelled. Rounds interleave the sides, the first alternating; an untimed run
// of calls to each before the rounds takes the one-time loading out. Goals, per call set up and
// cancelled: ours at most 1.5x baresip's CPU time, and at most 8 context switches.
//
// With RINGING_BENCH_BASELINE naming another build of the headless engine (a copy kept from
// before a change), that build runs too, signed in as carol, in every round beside the two, and
// the figures of ours against it are printed as well: old and new then share each round's load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "enginebench.h"
#include "support/childprocess.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "testca.h"

namespace {

using namespace std::chrono_literals;
using namespace enginebench;

const int kCalls = benchrounds::FullOrQuick(60, 30);
constexpr int kWarmUpCalls = 5;
constexpr int kCallsPerSecond = 5;
constexpr int kRingMs = 100;

// Seconds since midnight of a SIPp trace header "----...---- 2026-12-13 17:19:26.876753"; nothing
// for another line of dashes.
std::optional<double> TraceTime(const std::string& line) {
    static const std::regex header(
        R"(^-+ \d{4}-\d{2}-\d{2}\s+(\d{2}):(\d{2}):(\d{2}\.\d+)(\s+[\d.]+)?\s*$)");
    std::smatch clock;
    if (!std::regex_match(line, clock, header)) return std::nullopt;
    return std::stod(clock[1]) * 3600 + std::stod(clock[2]) * 60 + std::stod(clock[3]);
}

// What SIPp's message trace (-trace_msg) in `dir` shows of its calls.
struct Trace {
    // Milliseconds from each INVITE sent to its first 180 received: the trace's time stamps
    // have microseconds, SIPp's response times whole milliseconds.
    std::vector<double> ringing;
    // The calls whose callee answered the CANCEL's end with 487.
    int cancelled = 0;
};

Trace ReadTrace(const std::filesystem::path& dir) {
    std::map<std::string, double> invited;
    std::map<std::string, double> rang;
    std::set<std::string> cancelled;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.path().filename().string().ends_with("_messages.log")) continue;
        std::ifstream in(entry.path());
        std::string line;
        double at = 0;
        bool sent = false;
        std::string startLine;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (const auto time = TraceTime(line)) {
                at = *time;
                startLine.clear();
                sent = false;
            } else if (line.find("message sent") != std::string::npos) {
                sent = true;
            } else if (startLine.empty() &&
                       (line.starts_with("INVITE ") || line.starts_with("SIP/2.0 "))) {
                startLine = line;
            } else if (line.starts_with("Call-ID:") && !startLine.empty()) {
                const std::string callId = line.substr(8);
                if (sent && startLine.starts_with("INVITE ")) invited.emplace(callId, at);
                if (!sent && startLine.starts_with("SIP/2.0 180")) rang.emplace(callId, at);
                if (!sent && startLine.starts_with("SIP/2.0 487")) cancelled.insert(callId);
            }
        }
    }
    Trace trace;
    for (const auto& [callId, ringAt] : rang) {
        const auto invite = invited.find(callId);
        if (invite != invited.end()) trace.ringing.push_back((ringAt - invite->second) * 1000.0);
    }
    trace.cancelled = static_cast<int>(cancelled.size());
    return trace;
}

std::string ErrorLog(const std::filesystem::path& dir) {
    std::string errors;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.path().filename().string().ends_with("_errors.log")) continue;
        std::ifstream in(entry.path());
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return errors.substr(0, 3000);
}

double Percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[values.size() * percent / 100];
}

struct Ringing {
    double medianMs = 0;
    double p95Ms = 0;
    double cpuMsPerCall = 0;
    double switchesPerCall = 0;
};

// `calls` calls from SIPp to `user` through the registrar, each cancelled after ringing; the
// callee's CPU time and context switches are taken from before the first INVITE to a moment after
// the last call ended, so that the callee's release of the call is counted too.
Ringing CallsTo(Lab& lab, const std::string& user, const testsupport::ChildProcess& callee,
                int calls) {
    const pid_t pid = callee.Pid();
    testsupport::TempDir dir;
    const auto scenario = dir.Path() / "ring-and-cancel.xml";
    testsupport::WriteFilledScenario(
        SIPP_SCENARIO_DIR "/invite_caller_cancel_uac.xml",
        {{"FROM", "<sip:carol@" + lab.registrar.Domain() + ">"}, {"HEADER", "Subject: bench"}},
        scenario);
    auto argv = testsupport::SippClientArguments(scenario, lab.registrar.TcpPort(), user,
                                                 lab.registrar.Domain(), 120s);
    argv.insert(argv.end(),
                {"-m", std::to_string(calls), "-l", "1", "-r", std::to_string(kCallsPerSecond),
                 "-d", std::to_string(kRingMs), "-nd", "-trace_msg", "-trace_err"});
    const double cpuBefore = CpuSeconds(pid);
    const long switchesBefore = ContextSwitches(pid);
    testsupport::ChildProcess sipp(
        {.argv = argv, .workingDirectory = dir.Path(), .logFile = dir.Path() / "sipp.log"});
    // SIPp counts a call failed when the registrar's 200 to its CANCEL comes after the callee's
    // 487 (-nd: it then sends nothing more); the trace tells whether every call rang and ended.
    const auto exit = sipp.Wait(120s);
    // Each callee lets its ended call go a moment later.
    std::this_thread::sleep_for(1500ms);
    const double cpu = CpuSeconds(pid) - cpuBefore;
    const long switches = ContextSwitches(pid) - switchesBefore;
    const Trace trace = ReadTrace(dir.Path());
    const std::vector<double>& times = trace.ringing;
    if ((exit != 0 && exit != 1) || static_cast<int>(times.size()) < calls ||
        trace.cancelled < calls)
        throw std::runtime_error(user + " rang " + std::to_string(times.size()) + " and ended " +
                                 std::to_string(trace.cancelled) + " calls of " +
                                 std::to_string(calls) + ": " + sipp.LogTail() +
                                 ErrorLog(dir.Path()) + callee.LogTail());
    return {Percentile(times, 50), Percentile(times, 95), 1000.0 * cpu / calls,
            static_cast<double>(switches) / calls};
}

// The headless engine `program` signed in to the lab as `user`, announced registered.
std::unique_ptr<testsupport::ChildProcess> StartEngine(Lab& lab, const std::string& program,
                                                       const std::string& user,
                                                       const std::filesystem::path& folder) {
    auto engine = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = {program, lab.server.BaseUrl(), lab.server.CaFile().string(),
                 std::to_string(lab.registrar.TlsPort()), lab.registrar.CaFile().string(), user,
                 user + "-secret"},
        .workingDirectory = folder,
        .logFile = folder / "engine.log",
        .lineFd = 3});
    if (engine->ReadLine(30s) != "registered") engine->Fail(program + " did not register");
    return engine;
}

int Run() {
    Lab lab;
    testsupport::TempDir ourDir;
    const auto ours = StartEngine(lab, HEADLESS_RINGING, "alice", ourDir.Path());
    const char* baselineProgram = std::getenv("RINGING_BENCH_BASELINE");
    testsupport::TempDir baselineDir;
    const auto baseline = baselineProgram != nullptr
                              ? StartEngine(lab, baselineProgram, "carol", baselineDir.Path())
                              : nullptr;

    // The registrar reaches baresip's contact over a TLS connection of its own, for which
    // baresip needs a certificate (ours is reached over the flow it registered on). Its ring tone
    // is looked for in its own folder, where there is none.
    testsupport::TempDir peerDir;
    const labserver::TestCa peerCa("Bench Peer CA");
    const auto peerTls = peerCa.IssueServerCertificate({});
    std::ofstream(peerDir.Path() / "cert.pem") << peerTls.certificatePem << peerTls.privateKeyPem;
    testsupport::ChildProcess peer(testsupport::ChildProcess::Options{
        .argv =
            BaresipOverTls(peerDir.Path(), lab, "bob",
                           "audio_path\t\t" + peerDir.Path().string() + "\nsip_certificate\t\t" +
                               (peerDir.Path() / "cert.pem").string() + "\n"),
        .workingDirectory = peerDir.Path(),
        .logFile = peerDir.Path() / "baresip.log"});
    if (!testsupport::WaitUntil([&] { return !lab.registrar.Bindings("bob").empty(); }, 20s))
        peer.Fail("baresip did not register");

    CallsTo(lab, "alice", *ours, kWarmUpCalls);
    CallsTo(lab, "bob", peer, kWarmUpCalls);
    if (baseline) CallsTo(lab, "carol", *baseline, kWarmUpCalls);
    benchrounds::InterleavedRounds rounds;
    rounds.Run([&](int round) {
        Ringing our, bob, old;
        if (round % 2 == 0) {
            our = CallsTo(lab, "alice", *ours, kCalls);
            if (baseline) old = CallsTo(lab, "carol", *baseline, kCalls);
            bob = CallsTo(lab, "bob", peer, kCalls);
        } else {
            bob = CallsTo(lab, "bob", peer, kCalls);
            if (baseline) old = CallsTo(lab, "carol", *baseline, kCalls);
            our = CallsTo(lab, "alice", *ours, kCalls);
        }
        if (baseline)
            return benchrounds::InterleavedRounds::Figures{
                {"ours CPU ms per call", our.cpuMsPerCall},
                {"baseline CPU ms per call", old.cpuMsPerCall},
                {"baresip CPU ms per call", bob.cpuMsPerCall},
                {"ours switches per call", our.switchesPerCall},
                {"baseline switches per call", old.switchesPerCall},
                {"baresip switches per call", bob.switchesPerCall},
                {"CPU ratio", our.cpuMsPerCall / bob.cpuMsPerCall},
                {"baseline CPU ratio", old.cpuMsPerCall / bob.cpuMsPerCall},
                {"ours / baseline CPU", our.cpuMsPerCall / old.cpuMsPerCall},
                {"ours / baseline median", our.medianMs / old.medianMs}};
        return benchrounds::InterleavedRounds::Figures{
            {"ours median ms", our.medianMs},
            {"ours p95 ms", our.p95Ms},
            {"ours CPU ms per call", our.cpuMsPerCall},
            {"baresip median ms", bob.medianMs},
            {"baresip p95 ms", bob.p95Ms},
            {"baresip CPU ms per call", bob.cpuMsPerCall},
            {"ours switches per call", our.switchesPerCall},
            {"baresip switches per call", bob.switchesPerCall},
            {"median ratio", our.medianMs / bob.medianMs},
            {"p95 ratio", our.p95Ms / bob.p95Ms},
            {"CPU ratio", our.cpuMsPerCall / bob.cpuMsPerCall}};
    });
    const auto verdict = [&](const char* figure, double goal) {
        return benchrounds::Verdict(rounds.Median(figure) <= goal);
    };
    std::printf("%s\n", rounds.LoadLine().c_str());
    if (baseline) {
        std::printf("CPU ms per call set up and cancelled: ours %s, baseline %s, baresip %s\n",
                    rounds.Spread("ours CPU ms per call").c_str(),
                    rounds.Spread("baseline CPU ms per call").c_str(),
                    rounds.Spread("baresip CPU ms per call").c_str());
        std::printf(
            "ours / baresip %s, baseline / baresip %s, ours / baseline %s; INVITE to 180 "
            "median ours / baseline %s\n",
            rounds.Spread("CPU ratio").c_str(), rounds.Spread("baseline CPU ratio").c_str(),
            rounds.Spread("ours / baseline CPU").c_str(),
            rounds.Spread("ours / baseline median").c_str());
        std::printf("Context switches per call: ours %s, baseline %s, baresip %s\n",
                    rounds.Spread("ours switches per call").c_str(),
                    rounds.Spread("baseline switches per call").c_str(),
                    rounds.Spread("baresip switches per call").c_str());
        return 0;
    }
    std::printf("%d calls a round to each at %d a second, one at a time, cancelled after %d ms\n",
                kCalls, kCallsPerSecond, kRingMs);
    std::printf("INVITE to 180 median ms: ours %s, baresip %s; ours / baresip %s\n",
                rounds.Spread("ours median ms").c_str(), rounds.Spread("baresip median ms").c_str(),
                rounds.Spread("median ratio").c_str());
    std::printf("INVITE to 180 p95 ms: ours %s, baresip %s; ours / baresip %s\n",
                rounds.Spread("ours p95 ms").c_str(), rounds.Spread("baresip p95 ms").c_str(),
                rounds.Spread("p95 ratio").c_str());
    std::printf(
        "CPU ms per call set up and cancelled: ours %s, baresip %s; ours / baresip %s (goal at "
        "most 1.5x): %s\n",
        rounds.Spread("ours CPU ms per call").c_str(),
        rounds.Spread("baresip CPU ms per call").c_str(), rounds.Spread("CPU ratio").c_str(),
        verdict("CPU ratio", 1.5));
    std::printf("Context switches per call: ours %s, baresip %s (goal for ours at most 8): %s\n",
                rounds.Spread("ours switches per call").c_str(),
                rounds.Spread("baresip switches per call").c_str(),
                verdict("ours switches per call", 8.0));
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ringing bench failed: %s\n", error.what());
        return 1;
    }
}
