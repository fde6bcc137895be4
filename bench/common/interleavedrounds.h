#pragma once

// The rule every side-by-side bench follows: ours and the peer run in turn within each round,
// at least five rounds (three in the quick run), each figure is the median [min-max] of its
// per-round values (ratios of ours to the peer's, taken round by round so that a load change falls
// on both sides), the load average is printed at the start and the end, and a round during which
// the load average moved by more than 2 is run again.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "benchmode.h"

namespace benchrounds {

// The machine's one-minute load average.
double LoadAverage();

// "median [min-max]" of `values`, two decimals; "-" when empty.
std::string Spread(std::vector<double> values);

// The median of `values`; 0 when empty.
double Median(std::vector<double> values);

class InterleavedRounds {
public:
    // One round's figures by name, such as "parse ratio".
    using Figures = std::map<std::string, double>;
    // Runs one round: `round` counts from 0 over kept rounds, so a round may alternate which
    // side goes first.
    using Round = std::function<Figures(int round)>;

    struct Options {
        // The rounds of the full run; the quick run keeps RoundsFor(rounds).
        int rounds = 5;
        double maxLoadChange = 2.0;
        // Runs of one round again, at most, before it is kept whatever the load did.
        int maxRepeats = 3;
    };

    InterleavedRounds();
    explicit InterleavedRounds(Options options);

    // Runs rounds until RoundsFor(`options.rounds`) are kept, printing one line per round.
    void Run(const Round& round);

    // The kept rounds' values of `name`.
    const std::vector<double>& Values(const std::string& name) const;
    std::string Spread(const std::string& name) const;
    double Median(const std::string& name) const;

    double LoadAtStart() const { return loadAtStart_; }
    double LoadAtEnd() const { return loadAtEnd_; }
    // "load average A at the start, B at the end; N rounds (R run again)", and ", quick run"
    // in the quick run.
    std::string LoadLine() const;

private:
    Options options_;
    int rounds_;
    std::map<std::string, std::vector<double>> values_;
    double loadAtStart_ = 0;
    double loadAtEnd_ = 0;
    int repeated_ = 0;
};

}  // namespace benchrounds
