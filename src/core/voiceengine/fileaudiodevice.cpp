#include "voiceengine/fileaudiodevice.h"

#include <algorithm>

#include "voiceengine/resampler.h"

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
    if (!options_.input.empty()) {
        auto audio = ReadWavFile(options_.input, error_);
        if (!audio) {
            error_ = options_.input.string() + ": " + error_;
            return -1;
        }
        input_ = std::move(*audio);
        inputRate = input_.sampleRateHz;
        if (options_.recordingRateHz > 0 && options_.recordingRateHz != inputRate) {
            input_.samples =
                Resampler::ConvertAll(input_.samples, inputRate, options_.recordingRateHz);
            input_.sampleRateHz = inputRate = options_.recordingRateHz;
        }
    } else if (options_.recordingRateHz > 0) {
        inputRate = options_.recordingRateHz;
    }
    const int playoutRate = options_.playoutRateHz > 0 ? options_.playoutRateHz : inputRate;
    SetRates(playoutRate, inputRate);
    if (!options_.output.empty()) {
        std::lock_guard lock(outputMutex_);
        if (!output_.Open(options_.output, PlayoutSampleRate())) {
            error_ = options_.output.string() + ": cannot create";
            return -1;
        }
    }
    return 0;
}

void FileAudioDevice::FillCapture(std::int16_t* samples, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (position_ >= input_.samples.size()) {
            if (!options_.loopInput || input_.samples.empty()) {
                std::fill(samples + done, samples + count, std::int16_t{0});
                return;
            }
            position_ = 0;
        }
        const std::size_t n = std::min(count - done, input_.samples.size() - position_);
        std::copy_n(input_.samples.data() + position_, n, samples + done);
        position_ += n;
        done += n;
    }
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
