#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/resampler.h"
#include "voiceengine/wavfile.h"

namespace voe {

// A device on files: it captures from a WAV file (mixed to mono, at the file's own rate; looped
// or followed by silence) and plays into a WAV file (mono 16-bit at the playout rate), on its
// clock. For tests, the benchmark and headless runs. Owned by whoever passed it to
// VoEBase::Init; the output file is complete after StopPlayout, Terminate or destruction.
class FileAudioDevice final : public ClockedAudioDevice {
public:
    struct Options {
        std::filesystem::path input{};   // empty: capture silence
        std::filesystem::path output{};  // empty: discard playout
        bool loopInput = true;
        int playoutRateHz = 0;    // 0: the input file's rate (16000 without input)
        int recordingRateHz = 0;  // 0: the input file's rate; else the file is resampled to it
    };

    FileAudioDevice(IAudioClock& clock, Options options);
    ~FileAudioDevice() override;

    // Opens the input and the output; -1 when either fails (LastError tells why).
    int Init() override;
    const std::string& LastError() const { return error_; }

private:
    void FillCapture(std::int16_t* samples, std::size_t count) override;
    void ConsumePlayout(const std::int16_t* samples, std::size_t count) override;
    void OnStopped() override;

    // The file's samples at the capture rate, from the start again at its end when looping.
    std::size_t ReadInput(std::int16_t* samples, std::size_t count);

    Options options_;
    std::string error_;
    // Streamed from the file a block at a time: a long tone costs no memory for its length.
    WavReader input_;
    bool haveInput_ = false;
    Resampler resampler_;               // file rate to the capture rate, when they differ
    std::vector<std::int16_t> staged_;  // 10 ms at the file's rate, before resampling
    WavWriter output_;
    std::mutex outputMutex_;  // between the clock's thread and Close on the engine thread
};

}  // namespace voe
