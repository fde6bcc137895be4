#include "voiceengine/fileaudiodevice.h"

#include <algorithm>

namespace voe {
namespace {

std::string DeviceName(const FileAudioDevice::Options& options) {
    std::string name = "File device";
    if (!options.input.empty()) {
        name += " in " + options.input.filename().string();
    }
    if (!options.output.empty()) {
        name += " out " + options.output.filename().string();
    }
    return name;
}

}  // namespace

FileAudioDevice::FileAudioDevice(IAudioClock& clock, Options options)
    : ClockedAudioDevice(clock, DeviceName(options)), options_(std::move(options)) {}

FileAudioDevice::~FileAudioDevice() {
    Terminate();
    std::lock_guard lock(outputMutex_);
    output_.Close();
}

int FileAudioDevice::Init() {
    int inputRate = 16000;
    haveInput_ = false;
    if (!options_.input.empty()) {
        if (!input_.Open(options_.input, error_)) {
            error_ = options_.input.string() + ": " + error_;
            return -1;
        }
        haveInput_ = true;
        inputRate = input_.SampleRateHz();
    }
    const int recordingRate = options_.recordingRateHz > 0 ? options_.recordingRateHz : inputRate;
    const int playoutRate = options_.playoutRateHz > 0 ? options_.playoutRateHz : recordingRate;
    SetRates(playoutRate, recordingRate);
    // Ten milliseconds of the file per capture frame, resampled to the capture rate (quality 5,
    // as a whole file was before) when the rates differ.
    resampler_.Configure(inputRate, RecordingSampleRate(), 5);
    staged_.assign(static_cast<std::size_t>(inputRate / 100), 0);
    if (!options_.output.empty()) {
        std::lock_guard lock(outputMutex_);
        if (!output_.Open(options_.output, PlayoutSampleRate())) {
            error_ = options_.output.string() + ": cannot create";
            return -1;
        }
    }
    return 0;
}

std::size_t FileAudioDevice::ReadInput(std::int16_t* samples, std::size_t count) {
    std::size_t done = input_.Read(samples, count);
    while (done < count && options_.loopInput && input_.Frames() > 0) {
        input_.Rewind();
        done += input_.Read(samples + done, count - done);
    }
    return done;
}

void FileAudioDevice::FillCapture(std::int16_t* samples, std::size_t count) {
    std::size_t done = 0;
    if (haveInput_) {
        if (input_.SampleRateHz() == RecordingSampleRate()) {
            done = ReadInput(samples, count);
        } else {
            const std::size_t staged = ReadInput(staged_.data(), staged_.size());
            done = resampler_.Process(staged_.data(), staged, samples, count);
        }
    }
    // Past the end of a file not looped (or the resampler's first few samples): silence.
    std::fill(samples + done, samples + count, std::int16_t{0});
}

void FileAudioDevice::ConsumePlayout(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(outputMutex_);
    output_.Write(samples, count);
}

void FileAudioDevice::OnStopped() {
    std::lock_guard lock(outputMutex_);
    output_.Sync();
}

}  // namespace voe
