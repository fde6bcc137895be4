// Cost of framing a stream whose peer writes a header block in tiny pieces: a block just under
// the 64 KB limit made of short header lines, arriving a few bytes per read, never ended. The
// search for the block's end resumes where it stopped, so the cost per byte stays flat whatever
// the size of the pieces.
#include <benchmark/benchmark.h>

#include <string>

#include "sipstack/transport/streamframer.h"

namespace {

void BM_TinyReadsOfAnUnendedHeaderBlock(benchmark::State& state) {
    const auto piece = static_cast<std::size_t>(state.range(0));
    std::string block = "OPTIONS sip:a@b SIP/2.0\r\n";
    while (block.size() < sip::MessageLimits{}.maxHeaderBytes - 8) {
        block += "X: y\r\n";
    }
    for (auto _ : state) {
        sip::StreamFramer framer;
        for (std::size_t at = 0; at < block.size(); at += piece) {
            framer.add(std::string_view(block).substr(at, piece));
            benchmark::DoNotOptimize(framer.next());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_TinyReadsOfAnUnendedHeaderBlock)->Arg(1)->Arg(16)->Arg(16384);

}  // namespace
