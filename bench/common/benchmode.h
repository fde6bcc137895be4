#pragma once

// The two ways every bench runs: the full run, and the quick run that BENCH_QUICK=1 asks for
// (fewer rounds, shorter phases, fewer repeats; the same figures and the same goals), so that
// the whole set fits a loaded machine's quarter of an hour. The goal lines' verdict words too,
// one pair for every bench, so that bench/run-all can gather them.

#include <algorithm>

namespace benchrounds {

// The rounds a round-based bench keeps in the quick run (or fewer, if it asks for fewer).
constexpr int kQuickRounds = 3;

// True when the environment's BENCH_QUICK is set to anything but "" or "0".
bool Quick();

// `full` in the full run, `quick` in the quick run.
template <typename T>
T FullOrQuick(T full, T quick) {
    return Quick() ? quick : full;
}

// The rounds to keep of a bench that keeps `full` in the full run.
inline int RoundsFor(int full) { return Quick() ? std::min(full, kQuickRounds) : full; }

// The verdict that ends a goal line: "met" or "NOT MET".
const char* Verdict(bool met);

}  // namespace benchrounds
