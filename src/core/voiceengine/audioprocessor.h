#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

    // Each returns false when the library refuses.
    bool EnableEchoCancellation(bool on);
    bool EnableNoiseSuppression(bool on);
    bool EnableGainControl(bool on);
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
