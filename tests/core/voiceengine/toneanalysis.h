#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace voetest {

// Writes `seconds` of a sine tone at `frequencyHz` and `amplitude` (peak, of 32767) as a mono
// 16-bit WAV file.
void WriteToneWav(const std::filesystem::path& path, int sampleRateHz, double frequencyHz,
                  double amplitude, double seconds);
// The same tone at 8 kHz as a mono G.711 mu-law WAV file (format 7), what SIPp streams as PCMU;
// silence at `amplitude` 0.
void WriteMuLawToneWav(const std::filesystem::path& path, double frequencyHz, double amplitude,
                       double seconds);

// Power at `frequencyHz` by the Goertzel algorithm, as the RMS amplitude of that component.
double GoertzelRms(const std::int16_t* samples, std::size_t count, int sampleRateHz,
                   double frequencyHz);
double Rms(const std::int16_t* samples, std::size_t count);

struct ToneCheck {
    double toneRms = 0;   // of the 1 kHz (or asked) component
    double totalRms = 0;  // of everything
    double Purity() const { return totalRms > 0 ? toneRms / totalRms : 0; }
};
// Analyses [fromSeconds, toSeconds) of a WAV file (which must exist and be readable).
ToneCheck AnalyseWav(const std::filesystem::path& path, double frequencyHz, double fromSeconds,
                     double toSeconds);
// The cleanest one-second stretch of [fromSeconds, toSeconds): for calls with real-time devices
// on a loaded machine, where a scheduling stall can spoil any one second of otherwise good audio.
ToneCheck BestSecondOfWav(const std::filesystem::path& path, double frequencyHz, double fromSeconds,
                          double toSeconds);
// One character per quarter second of a WAV file: '#' where the tone at `frequencyHz` is clear
// (at least `minimumRms`, and most of all there is), '.' where it is not; "unreadable: " and the
// reason when the file cannot be read. Where a call was held shows as a run of dots.
std::string ToneTimeline(const std::filesystem::path& path, double frequencyHz, double minimumRms);

}  // namespace voetest
