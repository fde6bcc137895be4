// One of the add-in's 16x16 button pictures read from its file. Goal: well under a millisecond,
// so that the five pictures of a new bar do not hold up the mail client's window.
#include <benchmark/benchmark.h>

#include "lumbrix/bitmappicture.h"

namespace {

void ReadButtonPicture(benchmark::State& state) {
    for (auto _ : state) {
        auto picture = lumbrix::BitmapPicture::ReadBmp(ADDIN_PICTURE);
        benchmark::DoNotOptimize(picture.Get());
    }
}
BENCHMARK(ReadButtonPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
