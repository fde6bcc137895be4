#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/riffreader.h"
#include "platform/audio/waveformatex.h"

namespace voe {

// Mono 16-bit audio held in memory.
struct PcmAudio {
    int sampleRateHz = 0;
    std::vector<std::int16_t> samples;
};

// Reads a RIFF/WAVE file through the platform's bounded RIFF reader: PCM 8 or 16 bit, A-law or
// mu-law, any channel count (mixed down to mono), at most `maxSeconds` of it. On failure returns
// nothing and says why in `error`. Runs on the calling thread (file I/O: not the audio path).
std::optional<PcmAudio> ReadWavFile(const std::filesystem::path& path, std::string& error,
                                    int maxSeconds = 600);

// Reads the samples of a RIFF/WAVE file (the formats ReadWavFile takes, mixed down to mono) in
// order, a block at a time, so a long file is never held in memory whole; Rewind starts over.
// Owned by one thread.
class WavReader {
public:
    // Opens the file and reads its format; false, saying why in `error`, when it is no WAV
    // file that can be read.
    bool Open(const std::filesystem::path& path, std::string& error);
    int SampleRateHz() const { return static_cast<int>(format_.samplesPerSec); }
    // Sample frames in the data chunk, as far as the file holds them.
    std::size_t Frames() const { return frames_; }
    // Up to `count` mono samples from where the last read stopped; fewer at the end.
    std::size_t Read(std::int16_t* out, std::size_t count);
    void Rewind();

private:
    bool FillBlock();

    wave::RiffReader reader_;
    wave::RiffReader::Chunk data_{};
    wave::WaveFormatEx format_{};
    std::size_t frameBytes_ = 1;
    std::size_t frames_ = 0;
    std::size_t position_ = 0;  // frames read from the file into blocks
    std::array<std::byte, 8192> block_{};
    std::size_t blockFrames_ = 0;
    std::size_t blockNext_ = 0;
};

// Writes mono 16-bit PCM into a WAV file as it comes; the header's sizes are settled by Close
// (and the destructor). Used by the file device on its own thread: Write goes through stdio's
// buffer and makes no allocation of its own.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::filesystem::path& path, int sampleRateHz);
    void Write(const std::int16_t* samples, std::size_t count);
    // Settles the header for what was written so far and carries on writing after it.
    void Sync();
    void Close();

private:
    void WriteHeader();

    std::FILE* file_ = nullptr;
    std::uint32_t dataBytes_ = 0;
    int sampleRateHz_ = 0;
};

}  // namespace voe
