#include "toneanalysis.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>

#include "voiceengine/g711.h"
#include "voiceengine/wavfile.h"

namespace voetest {

void WriteToneWav(const std::filesystem::path& path, int sampleRateHz, double frequencyHz,
                  double amplitude, double seconds) {
    voe::WavWriter writer;
    if (!writer.Open(path, sampleRateHz)) {
        throw std::runtime_error("cannot write " + path.string());
    }
    const auto n = static_cast<std::size_t>(seconds * sampleRateHz);
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = static_cast<std::int16_t>(std::lround(
            amplitude * std::sin(2 * std::numbers::pi * frequencyHz * i / sampleRateHz)));
    }
    writer.Write(samples.data(), samples.size());
    writer.Close();
}

void WriteMuLawToneWav(const std::filesystem::path& path, double frequencyHz, double amplitude,
                       double seconds) {
    constexpr std::uint32_t kRate = 8000;
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * frequencyHz * i / kRate)));
    }
    std::vector<std::uint8_t> codes(n);
    voe::g711::EncodeUlaw(samples.data(), n, codes.data());

    std::ofstream out(path, std::ios::binary);
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
    };
    const auto dataBytes = static_cast<std::uint32_t>(n);
    out << "RIFF";
    put(36 + dataBytes, 4);
    out << "WAVEfmt ";
    put(16, 4);
    put(7, 2);  // mu-law
    put(1, 2);  // mono
    put(kRate, 4);
    put(kRate, 4);  // bytes a second: one a sample
    put(1, 2);
    put(8, 2);
    out << "data";
    put(dataBytes, 4);
    out.write(reinterpret_cast<const char*>(codes.data()), static_cast<std::streamsize>(n));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

double GoertzelRms(const std::int16_t* samples, std::size_t count, int sampleRateHz,
                   double frequencyHz) {
    const double w = 2 * std::numbers::pi * frequencyHz / sampleRateHz;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // |X(k)| = N * A / 2 for a sine of amplitude A; its RMS is A / sqrt(2).
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
    return amplitude / std::sqrt(2.0);
}

double Rms(const std::int16_t* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

ToneCheck AnalyseWav(const std::filesystem::path& path, double frequencyHz, double fromSeconds,
                     double toSeconds) {
    std::string error;
    auto audio = voe::ReadWavFile(path, error);
    if (!audio) {
        throw std::runtime_error(path.string() + ": " + error);
    }
    const auto from = static_cast<std::size_t>(fromSeconds * audio->sampleRateHz);
    const auto to =
        std::min(audio->samples.size(), static_cast<std::size_t>(toSeconds * audio->sampleRateHz));
    ToneCheck check;
    if (to <= from) {
        return check;
    }
    check.toneRms =
        GoertzelRms(audio->samples.data() + from, to - from, audio->sampleRateHz, frequencyHz);
    check.totalRms = Rms(audio->samples.data() + from, to - from);
    return check;
}

ToneCheck BestSecondOfWav(const std::filesystem::path& path, double frequencyHz, double fromSeconds,
                          double toSeconds) {
    ToneCheck best;
    for (double from = fromSeconds; from + 1.0 <= toSeconds; from += 0.5) {
        const ToneCheck check = AnalyseWav(path, frequencyHz, from, from + 1.0);
        if (check.Purity() > best.Purity()) best = check;
    }
    return best;
}

std::string ToneTimeline(const std::filesystem::path& path, double frequencyHz, double minimumRms) {
    std::string error;
    const auto audio = voe::ReadWavFile(path, error);
    if (!audio) return "unreadable: " + error;
    const std::size_t quarter = static_cast<std::size_t>(audio->sampleRateHz) / 4;
    std::string timeline;
    for (std::size_t at = 0; at + quarter <= audio->samples.size(); at += quarter) {
        const std::int16_t* samples = audio->samples.data() + at;
        const double tone = GoertzelRms(samples, quarter, audio->sampleRateHz, frequencyHz);
        timeline += tone > minimumRms && tone > 0.7 * Rms(samples, quarter) ? '#' : '.';
    }
    return timeline;
}

}  // namespace voetest
