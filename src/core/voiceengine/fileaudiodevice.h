#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

#include "voiceengine/clockedaudiodevice.h"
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

    // Loads the input and opens the output; -1 when either fails (LastError tells why).
    int Init() override;
    const std::string& LastError() const { return error_; }

private:
    void FillCapture(std::int16_t* samples, std::size_t count) override;
    void ConsumePlayout(const std::int16_t* samples, std::size_t count) override;
    void OnStopped() override;

    Options options_;
    std::string error_;
    PcmAudio input_;
    std::size_t position_ = 0;
    WavWriter output_;
    std::mutex outputMutex_;  // between the clock's thread and Close on the engine thread
};

}  // namespace voe
