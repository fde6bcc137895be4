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
    // The library's newer gain control steers an analog microphone level and ignores the
    // digital modes; the microphone's volume is the platform's, so the classic one runs.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    EnableEchoCancellation(false, kEcDefault);
    EnableNoiseSuppression(false, kNsDefault);
    EnableGainControl(false, kAgcDefault);
}

AudioProcessor::~AudioProcessor() = default;

bool AudioProcessor::EnableEchoCancellation(bool on, EcModes mode) {
    auto* canceller = apm_->echo_cancellation();
    switch (mode) {
        case kEcDefault:
        case kEcAec:
            if (canceller->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression) !=
                webrtc::AudioProcessing::kNoError) {
                return false;
            }
            break;
        case kEcConference:
            if (canceller->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) !=
                webrtc::AudioProcessing::kNoError) {
                return false;
            }
            break;
        case kEcAecm:
            if (on) return false;
            break;
        case kEcUnchanged:
        default: return false;
    }
    if (canceller->Enable(on) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    ec_ = on;
    return true;
}

bool AudioProcessor::EnableNoiseSuppression(bool on, NsModes mode) {
    webrtc::NoiseSuppression::Level level = webrtc::NoiseSuppression::kModerate;
    switch (mode) {
        case kNsDefault:
        case kNsModerateSuppression: level = webrtc::NoiseSuppression::kModerate; break;
        case kNsLowSuppression: level = webrtc::NoiseSuppression::kLow; break;
        case kNsConference:
        case kNsHighSuppression: level = webrtc::NoiseSuppression::kHigh; break;
        case kNsVeryHighSuppression: level = webrtc::NoiseSuppression::kVeryHigh; break;
        case kNsUnchanged:
        default: return false;
    }
    auto* suppressor = apm_->noise_suppression();
    if (suppressor->set_level(level) != webrtc::AudioProcessing::kNoError ||
        suppressor->Enable(on) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    ns_ = on;
    return true;
}

bool AudioProcessor::EnableGainControl(bool on, AgcModes mode) {
    webrtc::GainControl::Mode libraryMode = webrtc::GainControl::kAdaptiveDigital;
    switch (mode) {
        case kAgcDefault:
        case kAgcAdaptiveDigital: libraryMode = webrtc::GainControl::kAdaptiveDigital; break;
        case kAgcFixedDigital: libraryMode = webrtc::GainControl::kFixedDigital; break;
        case kAgcAdaptiveAnalog:
            if (on) return false;
            break;
        case kAgcUnchanged:
        default: return false;
    }
    auto* gain = apm_->gain_control();
    if ((mode != kAgcAdaptiveAnalog &&
         gain->set_mode(libraryMode) != webrtc::AudioProcessing::kNoError) ||
        gain->Enable(on) != webrtc::AudioProcessing::kNoError) {
        return false;
    }
    agc_ = on;
    return true;
}

bool AudioProcessor::Runs(EcModes mode) {
    return mode == kEcDefault || mode == kEcConference || mode == kEcAec;
}

bool AudioProcessor::Runs(NsModes mode) {
    return mode > kNsUnchanged && mode <= kNsVeryHighSuppression;
}

bool AudioProcessor::Runs(AgcModes mode) {
    return mode == kAgcDefault || mode == kAgcAdaptiveDigital || mode == kAgcFixedDigital;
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
