#pragma once

// Small helpers the GUI benchmarks share: running the GUI loop dry, timing, memory, figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <wx/app.h>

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

struct Figures {
    double median = 0;
    double worst = 0;
};

inline Figures Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

// One line: median and worst of the samples, against a frame.
inline void Report(const char* what, const std::vector<double>& samples, int count) {
    const Figures f = Summarise(samples);
    std::printf("%s: median %.2f ms, worst %.2f ms over %d; %s a frame (%.0f ms)\n", what, f.median,
                f.worst, count, f.median <= kFrameMs ? "within" : "longer than", kFrameMs);
}

}  // namespace benchkit
