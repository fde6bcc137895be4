#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
