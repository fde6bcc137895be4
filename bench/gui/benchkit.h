#pragma once

// Small helpers the GUI benchmarks share: wx on a private display, running the GUI loop dry,
// timing, memory, figures; the quick or full run and the goals' verdicts (benchmode.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "benchmode.h"
#include "platform/linux/glibeventloop.h"
#include "support/dbussession.h"
#include "support/temphome.h"
#include "support/xvfbsession.h"

namespace benchkit {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 16.0;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the GUI loop until nothing is pending (paints included).
inline void Settle() {
    for (int i = 0; i < 3; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

inline long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The CPU time the GUI thread (the process's main thread) has used so far [ms].
inline double GuiThreadCpuMs() {
    std::ifstream stat("/proc/self/task/" + std::to_string(getpid()) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: the state is the 3rd, utime the 14th
    // and stime the 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double median = 0;
    double worst = 0;
};

inline Figures Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

// One line: median and worst of the samples, against the goal of a median within a frame.
inline void Report(const char* what, const std::vector<double>& samples, int count) {
    const Figures f = Summarise(samples);
    std::printf("%s: median %.2f ms, worst %.2f ms over %d; goal median <= %.0f ms: %s\n", what,
                f.median, f.worst, count, kFrameMs, benchrounds::Verdict(f.median <= kFrameMs));
}

// A bench's main: wx as `program` on a private home, D-Bus session and X display, `run` on the
// GLib loop, unbuffered output. Returns the exit code: 1 when wx cannot open the display.
template <typename Run>
int RunOnPrivateDisplay(const char* program, Run run) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testsupport::TempHome home;
    testsupport::DbusSession bus;
    testsupport::XvfbSession display;
    // wx keeps argv for the application's lifetime.
    std::string name = program;
    char* wxArgv[] = {name.data(), nullptr};
    int wxArgc = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "wx could not open the display\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    {
        orlisk::GlibEventLoop loop;
        run();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

}  // namespace benchkit
