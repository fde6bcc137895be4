#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "voiceengine/iaudiodevice.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace voe {

// The sound server's device: one playback stream to a sink and one record stream from a source,
// mono 16-bit at 48000 Hz, on libpulse's threaded main loop, whose thread calls the engine.
//
// Devices by index: 0 is "System default device" (the stream names no device, so the server
// keeps it on its default and moves it when the default changes); 1.. are the server's sinks or
// sources other than monitors, in ascending server index, named by their descriptions. That is
// the rule of the platform layer's sound device lists, so a name stored from those lists selects
// the same device here. A selected device that goes away while its stream runs falls back to
// the default device; the call goes on.
class PulseAudioDevice final : public IAudioDevice {
public:
    static constexpr int kRateHz = 48000;
    static constexpr const char* kDefaultDeviceName = "System default device";

    PulseAudioDevice();
    ~PulseAudioDevice() override;
    PulseAudioDevice(const PulseAudioDevice&) = delete;
    PulseAudioDevice& operator=(const PulseAudioDevice&) = delete;

    int RegisterAudioCallback(IAudioTransport* transport) override;
    // Connects to the server (PULSE_SERVER or the user's); fails when none answers.
    int Init() override;
    int Terminate() override;

    int PlayoutDevices() override;
    int RecordingDevices() override;
    int PlayoutDeviceName(int index, std::string& nameUtf8) override;
    int RecordingDeviceName(int index, std::string& nameUtf8) override;
    int SetPlayoutDevice(int index) override;
    int SetRecordingDevice(int index) override;

    int StartPlayout() override;
    int StopPlayout() override;
    bool Playing() const override { return playout_.running; }
    int StartRecording() override;
    int StopRecording() override;
    bool Recording() const override { return recording_.running; }

    int PlayoutSampleRate() const override { return kRateHz; }
    int RecordingSampleRate() const override { return kRateHz; }
    int EchoPathDelayMs() const override {
        return static_cast<int>((playoutLatencyUs_.load() + recordingLatencyUs_.load()) / 1000);
    }

    // The server's name of the device each stream runs on now ("" while stopped); for tests and
    // trace lines.
    std::string PlayoutDeviceInUse();
    std::string RecordingDeviceInUse();

private:
    static constexpr std::size_t kFrameSamples = kRateHz / 100;

    // A server device as listed: its server name and its description.
    struct Entry {
        std::string name;
        std::string description;
    };
    // One direction's stream and the device chosen for it ("" is the default device).
    struct Direction {
        explicit Direction(bool isOutput) : output(isOutput) {}
        const bool output;
        pa_stream* stream = nullptr;
        std::string device;
        std::atomic<bool> running{false};
    };

    // The engine thread's helpers; the caller holds the main loop lock where they say so.
    bool List(bool output, std::vector<Entry>& entries);
    int Count(bool output);
    int Name(bool output, int index, std::string& nameUtf8);
    int Select(Direction& direction, int index);
    int Start(Direction& direction);
    int Stop(Direction& direction);
    std::string InUse(Direction& direction);
    // With the lock held (engine thread or main loop thread).
    bool Open(Direction& direction);
    void Close(Direction& direction);

    // Main loop thread.
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnRead(pa_stream* stream, std::size_t bytes, void* self);
    void Reopen(Direction& direction);
    void DeliverCapture(const std::int16_t* samples, std::size_t count);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<IAudioTransport*> transport_{nullptr};
    // The streams' latencies as last measured on the main loop thread.
    std::atomic<std::uint64_t> playoutLatencyUs_{0};
    std::atomic<std::uint64_t> recordingLatencyUs_{0};
    Direction playout_{true};
    Direction recording_{false};
    // Main loop thread only: the capture frame being filled, and one playout frame.
    std::array<std::int16_t, kFrameSamples> captureFrame_{};
    std::size_t captureFill_ = 0;
    std::array<std::int16_t, kFrameSamples> playoutFrame_{};
};

}  // namespace voe
