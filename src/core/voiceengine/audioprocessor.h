#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "voiceengine/commontypes.h"

namespace webrtc {
class AudioFrame;
class AudioProcessing;
}  // namespace webrtc

namespace voe {

// Echo cancellation, noise suppression and gain control of the captured audio, on
// webrtc-audio-processing. The playout mix is the canceller's reverse stream; the delay between
// the two is the devices' playout and recording latency. Switches come from the engine thread,
// the render side from the playout thread, the capture side from the send worker; the library
// serialises them.
class AudioProcessor {
public:
    AudioProcessor();
    ~AudioProcessor();
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    // Each switches a stage and sets its mode (never "unchanged": the engine resolves that);
    // false when the mode cannot run here or the library refuses, and nothing changed then.
    // Echo: the full canceller (AEC) with moderate suppression, or high suppression for a
    // conference; the mobile canceller (AECM) is refused, it processes 16 kHz at most and the
    // devices capture at 48 kHz. Noise: the library's four levels, "conference" the high one.
    // Gain: adaptive or fixed digital; adaptive analog is refused, as it steers the microphone's
    // volume, which belongs to the platform's line controls.
    bool EnableEchoCancellation(bool on, EcModes mode);
    bool EnableNoiseSuppression(bool on, NsModes mode);
    bool EnableGainControl(bool on, AgcModes mode);
    // Whether a stage can run in `mode` (a stage can always be switched off).
    static bool Runs(EcModes mode);
    static bool Runs(NsModes mode);
    static bool Runs(AgcModes mode);
    bool Active() const { return ec_ || ns_ || agc_; }

    // Playout thread: one 10 ms frame as played.
    void AnalyzeRender(const std::int16_t* samples, std::size_t count, int rateHz);
    // Send worker: one 10 ms captured frame, processed in place. `delayMs` is the time from a
    // frame's AnalyzeRender to its echo's arrival here, as the devices report it.
    void ProcessCapture(std::int16_t* samples, std::size_t count, int rateHz, int delayMs);

private:
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::unique_ptr<webrtc::AudioFrame> render_;
    std::unique_ptr<webrtc::AudioFrame> capture_;
    std::atomic<bool> ec_{false};
    std::atomic<bool> ns_{false};
    std::atomic<bool> agc_{false};
};

}  // namespace voe
