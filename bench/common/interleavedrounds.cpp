#include "interleavedrounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace benchrounds {

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

std::string Spread(std::vector<double> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", values[values.size() / 2], values.front(),
                  values.back());
    return text;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

InterleavedRounds::InterleavedRounds() : InterleavedRounds(Options{}) {}

InterleavedRounds::InterleavedRounds(Options options)
    : options_(options), rounds_(RoundsFor(options.rounds)) {
    if (options_.rounds < 5)
        throw std::invalid_argument("a side-by-side bench runs 5 rounds or more");
}

void InterleavedRounds::Run(const Round& round) {
    loadAtStart_ = LoadAverage();
    for (int kept = 0, repeats = 0; kept < rounds_;) {
        const double before = LoadAverage();
        const Figures figures = round(kept);
        const double after = LoadAverage();
        if (std::abs(after - before) > options_.maxLoadChange && repeats < options_.maxRepeats) {
            std::printf("round %d: the load average moved from %.2f to %.2f, run again\n", kept + 1,
                        before, after);
            ++repeats;
            ++repeated_;
            continue;
        }
        repeats = 0;
        std::printf("round %d (load %.2f to %.2f):", kept + 1, before, after);
        for (const auto& [name, value] : figures) {
            values_[name].push_back(value);
            std::printf(" %s %.3f;", name.c_str(), value);
        }
        std::printf("\n");
        std::fflush(stdout);
        ++kept;
    }
    loadAtEnd_ = LoadAverage();
}

const std::vector<double>& InterleavedRounds::Values(const std::string& name) const {
    static const std::vector<double> none;
    const auto found = values_.find(name);
    return found == values_.end() ? none : found->second;
}

std::string InterleavedRounds::Spread(const std::string& name) const {
    return benchrounds::Spread(Values(name));
}

double InterleavedRounds::Median(const std::string& name) const {
    return benchrounds::Median(Values(name));
}

std::string InterleavedRounds::LoadLine() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "load average %.2f at the start, %.2f at the end; %d rounds (%d run again)%s",
                  loadAtStart_, loadAtEnd_, rounds_, repeated_, Quick() ? ", quick run" : "");
    return text;
}

}  // namespace benchrounds
