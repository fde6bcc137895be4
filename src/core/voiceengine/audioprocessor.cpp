#include "voiceengine/audioprocessor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace voe {

namespace {

bool Fill(webrtc::AudioFrame& frame, const std::int16_t* samples, std::size_t count, int rateHz) {
    // The library takes 10 ms frames at its native rates only.
    if (count * 100 != static_cast<std::size_t>(rateHz) ||
        count > webrtc::AudioFrame::kMaxDataSizeSamples) {
        return false;
    }
    frame.UpdateFrame(0, 0, samples, count, rateHz, webrtc::AudioFrame::kNormalSpeech,
                      webrtc::AudioFrame::kVadUnknown, 1);
    return true;
}

}  // namespace

AudioProcessor::AudioProcessor()
    : render_(std::make_unique<webrtc::AudioFrame>()),
      capture_(std::make_unique<webrtc::AudioFrame>()) {
    webrtc::Config config;
    // The sound server's latency is reported, but not to the millisecond, and a device switch
    // changes it: let the canceller find the delay itself, with its longer filter.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    apm_->echo_cancellation()->set_suppression_level(
        webrtc::EchoCancellation::kModerateSuppression);
    apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    apm_->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
}

AudioProcessor::~AudioProcessor() = default;

bool AudioProcessor::EnableEchoCancellation(bool on) {
    if (apm_->echo_cancellation()->Enable(on) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    ec_ = on;
    return true;
}

bool AudioProcessor::EnableNoiseSuppression(bool on) {
    if (apm_->noise_suppression()->Enable(on) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    ns_ = on;
    return true;
}

bool AudioProcessor::EnableGainControl(bool on) {
    if (apm_->gain_control()->Enable(on) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    agc_ = on;
    return true;
}

void AudioProcessor::AnalyzeRender(const std::int16_t* samples, std::size_t count, int rateHz) {
    if (!ec_ || !Fill(*render_, samples, count, rateHz)) {
        return;
    }
    apm_->AnalyzeReverseStream(render_.get());
}

void AudioProcessor::ProcessCapture(std::int16_t* samples, std::size_t count, int rateHz,
                                    int delayMs) {
    if (!Active() || !Fill(*capture_, samples, count, rateHz)) {
        return;
    }
    apm_->set_stream_delay_ms(std::clamp(delayMs, 0, 500));
    if (apm_->ProcessStream(capture_.get()) == webrtc::AudioProcessing::kNoError) {
        std::copy_n(capture_->data_, count, samples);
    }
}

}  // namespace voe
