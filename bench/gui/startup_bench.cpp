// Start to the main window on screen, and idle memory 10 s later: dialcraft in the demo set-up
// (the lab server with its registrar, signed in as alice, no splash) against linphone-desktop
// started with a fresh home and bob's account on the same registrar, under one Xvfb with openbox.
// Rounds are interleaved (ours, then the peer's, five times, three in the quick run); each figure
// is printed as the median [min-max] of the per-round ratios (ours / peer's) beside its goal, with
// the machine's load average at the start and the end. A round whose load changed by more than 2 is
// run again. Where our start goes: the program's own steps, as its log timestamps them, from the
// moment the bench started it (median [min-max] over the rounds, ms). Last, one more start of
// each, and of baresip signed in as bob over TCP, left alone for a minute (20 s in the quick run):
// how often each thread wakes.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "enginebench.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/programwindows.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "support/xvfbsession.h"

// Last: Xlib's macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const int kRounds = benchrounds::RoundsFor(5);
constexpr auto kIdle = 10s;
// Signed in and left alone: how often each thread wakes over this window, after a start's
// `kIdle`.
const auto kWakeupWindow = benchrounds::FullOrQuick<std::chrono::seconds>(60s, 20s);

struct Run {
    double startSeconds = 0;
    enginebench::Memory memory;
    // The wall clock's time of day when the bench started the program [ms]: the log's clock.
    double startedAtMs = 0;
    // By thread name, and the threads at the end, when asked for.
    std::map<std::string, double> wakeups;
    std::size_t threads = 0;
};

// A step of the program's start, marked in its log by a line holding `marker`: its first such
// line, or with `last` the last one up to a second after the window was seen (a view built again
// once the configuration arrived).
struct Step {
    const char* name;
    const char* marker;
    bool last = false;
};
constexpr Step kSteps[] = {
    {"main", "int main(int, char**)"},
    {"toolkit up", "DialcraftApp::OnInit: the toolkit is up"},
    {"resources unpacked", "DialcraftApp::OnInit: resources unpacked"},
    {"engine started", "DialcraftApp::CreateEngine: engine started"},
    {"browser runtime set up", "DialcraftApp::CreateEngine: browser runtime set up"},
    {"signing in", "DialcraftApp::Start: signing in"},
    {"first view shown", "FeatureManager::StartView: view shown"},
    {"configuration received", "GetConfigStateFetchCompleted: done"},
    {"registered", "RegistrationHandler::onSuccess"},
    {"last view shown", "FeatureManager::StartView: view shown", true},
    {"last view painted", "FeatureManager::StartView: first paint", true},
};

double TimeOfDayMs(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        at - std::chrono::system_clock::from_time_t(seconds))
                        .count();
    return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
           static_cast<double>(ms);
}

// Each step's time after the start [ms], from the log lines ("HH:MM:SS.mmm ..."); a step the log
// does not show is left out.
std::map<std::string, double> StepTimes(const std::string& log, const Run& run) {
    const double limitMs = run.startSeconds * 1000 + 1000;
    std::map<std::string, double> times;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        int hour = 0, minute = 0;
        double second = 0;
        if (std::sscanf(line.c_str(), "%d:%d:%lf", &hour, &minute, &second) != 3) continue;
        double after = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 - run.startedAtMs;
        if (after < -12 * 3600 * 1000.0) after += 24 * 3600 * 1000.0;  // past midnight
        if (after > limitMs) break;
        for (const Step& step : kSteps) {
            if (line.find(step.marker) == std::string::npos) continue;
            if (step.last || !times.contains(step.name)) times[step.name] = after;
        }
    }
    return times;
}

// The bench's own connection to the display, asked every few milliseconds whether a program's
// window is up: a look costs a few round trips, where starting xdotool for each one every 50 ms
// blurred the start times by as much.
class WindowWatch {
public:
    WindowWatch() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("cannot open the display");
        // A window may go between listing it and reading it; that is no failure here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    }
    ~WindowWatch() { XCloseDisplay(display_); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // True once a viewable window of `pid` (its _NET_WM_PID) is on screen.
    bool HasViewableWindow(pid_t pid) { return Holds(DefaultRootWindow(display_), pid, 0); }

private:
    static constexpr int kDepth = 4;  // root, the window manager's frame, and what it holds

    // Whether `window` or a window below it is viewable and of `pid`; only what is viewable
    // can hold a viewable window.
    bool Holds(Window window, pid_t pid, int depth) {
        if (depth > 0) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
                attributes.map_state != IsViewable)
                return false;
            if (PidOf(window) == pid) return true;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (depth == kDepth || XQueryTree(display_, window, &root, &parent, &children, &count) == 0)
            return false;
        bool held = false;
        for (unsigned int i = 0; i < count && !held; ++i) held = Holds(children[i], pid, depth + 1);
        if (children != nullptr) XFree(children);
        return held;
    }

    long PidOf(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &left, &data) == Success &&
            data != nullptr && format == 32 && items == 1)
            pid = *reinterpret_cast<long*>(data);
        if (data != nullptr) XFree(data);
        return pid;
    }

    Display* display_;
    Atom pidAtom_ = 0;
};

// A home of its own for each start: nothing cached from an earlier round.
std::map<std::string, std::string> FreshHome(const std::filesystem::path& home,
                                             const std::string& bus) {
    for (const char* folder : {"config", "data", "state", "cache", "run"}) {
        std::filesystem::create_directories(home / folder);
        chmod((home / folder).c_str(), 0700);
    }
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_STATE_HOME", (home / "state").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus}};
}

// Measures `pid` after `kIdle`; with `wakeupWindow`, its threads' wake-ups over that much longer.
void MeasureIdle(pid_t pid, std::chrono::seconds wakeupWindow, Run& run) {
    std::this_thread::sleep_for(kIdle);
    run.memory = enginebench::MemoryOf(pid);
    if (wakeupWindow > 0s) {
        run.wakeups = enginebench::WakeupsPerSecond(pid, wakeupWindow);
        run.threads = enginebench::SwitchesByThread(pid).size();
    }
}

// Starts `argv`, times it to its first viewable window, then measures it after `kIdle`; with
// `wakeupWindow`, its threads' wake-ups over that much longer.
std::optional<Run> Measure(WindowWatch& screen, std::vector<std::string> argv,
                           std::map<std::string, std::string> env, const std::filesystem::path& log,
                           std::chrono::seconds wakeupWindow = 0s) {
    const auto start = Clock::now();
    const double startedAtMs = TimeOfDayMs(std::chrono::system_clock::now());
    testsupport::ChildProcess program(
        {.argv = std::move(argv), .logFile = log, .environment = std::move(env)});
    if (!testsupport::WaitUntil(
            [&] { return !program.IsRunning() || screen.HasViewableWindow(program.Pid()); }, 60s,
            2ms) ||
        !program.IsRunning()) {
        std::fprintf(stderr, "no window came up; the end of %s:\n%s\n", log.c_str(),
                     program.LogTail().c_str());
        return std::nullopt;
    }
    Run run;
    run.startSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.startedAtMs = startedAtMs;
    MeasureIdle(program.Pid(), wakeupWindow, run);
    program.Terminate(10s);
    return run;
}

// Starts `argv`, a program without a window, and measures it `kIdle` after its log first shows
// `ready`, its threads' wake-ups over `wakeupWindow`.
std::optional<Run> MeasureWindowless(std::vector<std::string> argv,
                                     const std::filesystem::path& log, const std::string& ready,
                                     std::chrono::seconds wakeupWindow) {
    testsupport::ChildProcess program({.argv = std::move(argv), .logFile = log});
    if (!testsupport::WaitUntil(
            [&] {
                return !program.IsRunning() || program.LogTail(50).find(ready) != std::string::npos;
            },
            30s, 10ms) ||
        !program.IsRunning()) {
        std::fprintf(stderr, "no \"%s\" came; the end of %s:\n%s\n", ready.c_str(), log.c_str(),
                     program.LogTail().c_str());
        return std::nullopt;
    }
    Run run;
    MeasureIdle(program.Pid(), wakeupWindow, run);
    program.Terminate(10s);
    return run;
}

// baresip's folder `folder` as bob of the lab's registrar over TCP, through it as its outbound
// proxy, with no sound modules; returns the command line that starts it.
std::vector<std::string> BaresipConfiguration(const std::filesystem::path& folder,
                                              const testsupport::LabServerProcess& lab) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config")
        << "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" << testsupport::FreeLoopbackPortPair()
        << "\nnet_interface\t\t127.0.0.1\nmodule_path\t\t/usr/lib/baresip/modules\n"
           "module\t\t\tg711.so\nmodule_app\t\taccount.so\n";
    std::ofstream(folder / "accounts")
        << "<sip:bob@" << lab.Domain() << ";transport=tcp>;auth_pass=bob-secret;outbound=\"sip:"
        << "127.0.0.1:" << lab.RegistrarTcpPort() << ";transport=tcp\";regint=3600\n";
    std::ofstream(folder / "contacts");
    return {"baresip", "-f", folder.string()};
}

// linphone's own configuration: bob's account on the lab's registrar over TCP, no first-run
// assistant.
void WriteLinphoneConfiguration(const std::filesystem::path& configHome,
                                const testsupport::LabServerProcess& lab) {
    std::filesystem::create_directories(configHome / "linphone");
    std::ofstream rc(configHome / "linphone" / "linphonerc");
    rc << "[sip]\nsip_port=-1\nsip_tcp_port=-1\ndefault_proxy=0\n\n"
       << "[proxy_0]\nreg_proxy=<sip:127.0.0.1:" << lab.RegistrarTcpPort() << ";transport=tcp>\n"
       << "reg_identity=sip:bob@" << lab.Domain() << "\nreg_expires=3600\nreg_sendregister=1\n\n"
       << "[auth_info_0]\nusername=bob\npasswd=bob-secret\nrealm=" << lab.Domain()
       << "\ndomain=" << lab.Domain() << "\n\n"
       << "[ui]\nfirst_launch=0\n";
}

double Total(const std::map<std::string, double>& byThread) {
    double total = 0;
    for (const auto& [name, perSecond] : byThread) total += perSecond;
    return total;
}

// The thread names that woke at all, the busiest first.
void PrintWakeups(const char* program, const Run& run) {
    const auto& byThread = run.wakeups;
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [name, perSecond] : byThread)
        if (perSecond >= 0.05) busiest.emplace_back(perSecond, name);
    std::sort(busiest.rbegin(), busiest.rend());
    std::printf("%s: %.1f wake-ups a second, %zu threads; by thread name:\n", program,
                Total(byThread), run.threads);
    for (const auto& [perSecond, name] : busiest)
        std::printf("  %-18s %6.2f\n", name.c_str(), perSecond);
}

struct Ratios {
    std::vector<double> start, rss, pssAnon;
    std::map<std::string, std::vector<double>> steps;  // ours only [ms]
};

}  // namespace

int main() {
    testsupport::XvfbSession display;
    testsupport::DbusSession bus;
    testsupport::LabServerProcess lab({.registrar = true, .demoUser = "alice"});
    const std::string dialcraft = DIALCRAFT_BINARY;
    const std::string linphone = "linphone";
    testsupport::TempDir homes;
    WindowWatch screen;

    const double loadAtStart = enginebench::LoadAverage();
    Ratios ratios;
    // Each attempt starts in homes of its own: a round run again must not read the log its
    // first attempt left.
    for (int round = 0, attempt = 0; round < kRounds; ++attempt) {
        const double loadBefore = enginebench::LoadAverage();
        const auto ourHome = homes.Path() / ("dialcraft-" + std::to_string(attempt));
        const auto ours =
            Measure(screen, {dialcraft, "--lab", lab.ReadyFile().string(), "--nosplash"},
                    FreshHome(ourHome, bus.Address()), ourHome / "out.log");
        const auto peerHome = homes.Path() / ("linphone-" + std::to_string(attempt));
        auto peerEnv = FreshHome(peerHome, bus.Address());
        WriteLinphoneConfiguration(peerHome / "config", lab);
        const auto peer = Measure(screen, {linphone}, std::move(peerEnv), peerHome / "out.log");
        if (!ours || !peer) return 1;
        if (std::abs(enginebench::LoadAverage() - loadBefore) > 2) {
            std::printf("round %d: the load changed from %.2f to %.2f, run again\n", round + 1,
                        loadBefore, enginebench::LoadAverage());
            continue;
        }
        std::printf(
            "round %d: start %.3f s against %.3f s; RSS %.0f kB against %.0f kB; Pss_Anon "
            "%.0f kB against %.0f kB\n",
            round + 1, ours->startSeconds, peer->startSeconds, ours->memory.rss, peer->memory.rss,
            ours->memory.pssAnon, peer->memory.pssAnon);
        for (const auto& [step, ms] : StepTimes(testsupport::ProgramLog(ourHome / "state"), *ours))
            ratios.steps[step].push_back(ms);
        ratios.steps["window seen by the bench"].push_back(ours->startSeconds * 1000);
        ratios.start.push_back(ours->startSeconds / peer->startSeconds);
        ratios.rss.push_back(ours->memory.rss / peer->memory.rss);
        ratios.pssAnon.push_back(ours->memory.pssAnon / peer->memory.pssAnon);
        ++round;
    }
    // One more start of each, left alone signed in.
    const auto ourIdleHome = homes.Path() / "dialcraft-idle";
    const auto ourIdle =
        Measure(screen, {dialcraft, "--lab", lab.ReadyFile().string(), "--nosplash"},
                FreshHome(ourIdleHome, bus.Address()), ourIdleHome / "out.log", kWakeupWindow);
    const auto peerIdleHome = homes.Path() / "linphone-idle";
    auto peerIdleEnv = FreshHome(peerIdleHome, bus.Address());
    WriteLinphoneConfiguration(peerIdleHome / "config", lab);
    const auto peerIdle = Measure(screen, {linphone}, std::move(peerIdleEnv),
                                  peerIdleHome / "out.log", kWakeupWindow);
    const auto baresipHome = homes.Path() / "baresip-idle";
    const auto baresipIdle = MeasureWindowless(BaresipConfiguration(baresipHome, lab),
                                               baresipHome / "out.log", "200 OK", kWakeupWindow);
    if (!ourIdle || !peerIdle || !baresipIdle) return 1;
    std::printf(
        "idle wake-ups over %lld s, %lld s after the window came up (baresip's: after it "
        "registered):\n",
        static_cast<long long>(kWakeupWindow.count()), static_cast<long long>(kIdle.count()));
    PrintWakeups("dialcraft", *ourIdle);
    PrintWakeups("linphone", *peerIdle);
    PrintWakeups("baresip", *baresipIdle);

    std::printf("load average %.2f at the start, %.2f at the end\n", loadAtStart,
                enginebench::LoadAverage());
    std::printf("dialcraft's start by step, ms after it was started:\n");
    for (const Step& step : kSteps)
        std::printf("  %-26s %s\n", step.name,
                    enginebench::Spread(ratios.steps[step.name]).c_str());
    std::printf("  %-26s %s\n", "window seen by the bench",
                enginebench::Spread(ratios.steps["window seen by the bench"]).c_str());
    const auto within = [](const std::vector<double>& values, double goal) {
        return benchrounds::Verdict(benchrounds::Median(values) <= goal);
    };
    std::printf("start to main window, dialcraft / linphone: %s (goal at most 0.25): %s\n",
                enginebench::Spread(ratios.start).c_str(), within(ratios.start, 0.25));
    std::printf("idle RSS 10 s later, dialcraft / linphone: %s (goal at most 0.40): %s\n",
                enginebench::Spread(ratios.rss).c_str(), within(ratios.rss, 0.40));
    std::printf("idle Pss_Anon 10 s later, dialcraft / linphone: %s (goal at most 0.40): %s\n",
                enginebench::Spread(ratios.pssAnon).c_str(), within(ratios.pssAnon, 0.40));
    const double ourWakeups = Total(ourIdle->wakeups);
    std::printf(
        "idle wake-ups a second, all of dialcraft's threads: %.1f, linphone %.1f, baresip %.2f "
        "(goal under 10): %s\n",
        ourWakeups, Total(peerIdle->wakeups), Total(baresipIdle->wakeups),
        benchrounds::Verdict(ourWakeups < 10));
    return 0;
}
