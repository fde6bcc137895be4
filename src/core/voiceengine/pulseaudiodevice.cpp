#include "voiceengine/pulseaudiodevice.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <stdexcept>

#include "platform/audio/pulselibrary.h"
#include "voiceengine/trace.h"

namespace voe {

namespace {

constexpr std::size_t kFrameBytes = PulseAudioDevice::kRateHz / 100 * sizeof(std::int16_t);

const pa_sample_spec kSpec{PA_SAMPLE_S16LE, PulseAudioDevice::kRateHz, 1};

// Held on the engine thread around every use of the context and the streams.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
        wave::PulseLibrary::Get().threaded_mainloop_lock(mainloop_);
    }
    ~MainloopLock() { wave::PulseLibrary::Get().threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

// A listing under way: filled by the info callbacks on the main loop thread.
struct Listing {
    explicit Listing(pa_threaded_mainloop* loop) : mainloop(loop) {}
    pa_threaded_mainloop* mainloop;
    std::vector<std::pair<std::uint32_t, std::pair<std::string, std::string>>> devices;
    bool done = false;
};

void AddDevice(Listing& listing, std::uint32_t index, const char* name, const char* description) {
    listing.devices.push_back({index, {name ? name : "", description ? description : ""}});
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol == 0 && info != nullptr) {
        AddDevice(*listing, info->index, info->name, info->description);
    } else {
        listing->done = true;
        wave::PulseLibrary::Get().threaded_mainloop_signal(listing->mainloop, 0);
    }
}

// Monitors record what a sink plays: they are no microphones, as in the platform's lists.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol == 0 && info != nullptr) {
        if (info->monitor_of_sink == PA_INVALID_INDEX) {
            AddDevice(*listing, info->index, info->name, info->description);
        }
    } else {
        listing->done = true;
        wave::PulseLibrary::Get().threaded_mainloop_signal(listing->mainloop, 0);
    }
}

}  // namespace

PulseAudioDevice::PulseAudioDevice() = default;

PulseAudioDevice::~PulseAudioDevice() { Terminate(); }

int PulseAudioDevice::RegisterAudioCallback(IAudioTransport* transport) {
    if (mainloop_ == nullptr) {
        transport_ = transport;
        return 0;
    }
    // The stream callbacks run with the lock held: once we have it, none is running.
    MainloopLock lock(mainloop_);
    transport_ = transport;
    return 0;
}

int PulseAudioDevice::Init() {
    if (mainloop_ != nullptr) {
        return 0;
    }
    try {
        mainloop_ = wave::PulseLibrary::Get().threaded_mainloop_new();
    } catch (const std::runtime_error& e) {
        trace::Print(kTraceError, "PulseAudio: no sound device: %s", e.what());
        return -1;
    }
    if (mainloop_ == nullptr) {
        return -1;
    }
    pa_proplist* properties = wave::PulseLibrary::Get().proplist_new();
    wave::PulseLibrary::Get().proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Dialcraft");
    wave::PulseLibrary::Get().proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    context_ = wave::PulseLibrary::Get().context_new_with_proplist(
        wave::PulseLibrary::Get().threaded_mainloop_get_api(mainloop_), "Dialcraft", properties);
    wave::PulseLibrary::Get().proplist_free(properties);
    bool ready = false;
    if (context_ != nullptr && wave::PulseLibrary::Get().threaded_mainloop_start(mainloop_) == 0) {
        MainloopLock lock(mainloop_);
        wave::PulseLibrary::Get().context_set_state_callback(context_, &OnContextState, this);
        // Never start a server of our own: no server means no sound device.
        if (wave::PulseLibrary::Get().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN,
                                                      nullptr) == 0) {
            while (true) {
                const pa_context_state_t state =
                    wave::PulseLibrary::Get().context_get_state(context_);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state)) {
                    break;
                }
                wave::PulseLibrary::Get().threaded_mainloop_wait(mainloop_);
            }
        }
    }
    if (!ready) {
        trace::Print(kTraceError, "PulseAudio: no server: %s",
                     context_ ? wave::PulseLibrary::Get().strerror(
                                    wave::PulseLibrary::Get().context_errno(context_))
                              : "no context");
        Terminate();
        return -1;
    }
    trace::Print(kTraceStateInfo, "PulseAudio: connected to %s",
                 wave::PulseLibrary::Get().context_get_server(context_)
                     ? wave::PulseLibrary::Get().context_get_server(context_)
                     : "?");
    return 0;
}

int PulseAudioDevice::Terminate() {
    if (mainloop_ == nullptr) {
        return 0;
    }
    {
        MainloopLock lock(mainloop_);
        Close(playout_);
        Close(recording_);
        playout_.running = false;
        recording_.running = false;
        if (context_ != nullptr) {
            wave::PulseLibrary::Get().context_set_state_callback(context_, nullptr, nullptr);
            wave::PulseLibrary::Get().context_disconnect(context_);
        }
    }
    wave::PulseLibrary::Get().threaded_mainloop_stop(mainloop_);
    if (context_ != nullptr) {
        wave::PulseLibrary::Get().context_unref(context_);
        context_ = nullptr;
    }
    wave::PulseLibrary::Get().threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    return 0;
}

void PulseAudioDevice::OnContextState(pa_context*, void* self) {
    wave::PulseLibrary::Get().threaded_mainloop_signal(
        static_cast<PulseAudioDevice*>(self)->mainloop_, 0);
}

bool PulseAudioDevice::List(bool output, std::vector<Entry>& entries) {
    if (mainloop_ == nullptr) {
        return false;
    }
    MainloopLock lock(mainloop_);
    Listing listing(mainloop_);
    pa_operation* operation = output ? wave::PulseLibrary::Get().context_get_sink_info_list(
                                           context_, &OnSinkInfo, &listing)
                                     : wave::PulseLibrary::Get().context_get_source_info_list(
                                           context_, &OnSourceInfo, &listing);
    if (operation == nullptr) {
        return false;
    }
    while (!listing.done &&
           wave::PulseLibrary::Get().operation_get_state(operation) == PA_OPERATION_RUNNING) {
        wave::PulseLibrary::Get().threaded_mainloop_wait(mainloop_);
    }
    wave::PulseLibrary::Get().operation_unref(operation);
    if (!listing.done) {
        return false;
    }
    // The platform's lists are ordered by the server's index, and the first of equal names wins.
    std::sort(listing.devices.begin(), listing.devices.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.clear();
    for (auto& [index, device] : listing.devices) {
        entries.push_back({std::move(device.first), std::move(device.second)});
    }
    return true;
}

int PulseAudioDevice::Count(bool output) {
    std::vector<Entry> entries;
    return List(output, entries) ? static_cast<int>(entries.size()) + 1 : 0;
}

int PulseAudioDevice::Name(bool output, int index, std::string& nameUtf8) {
    if (index == 0 && mainloop_ != nullptr) {
        nameUtf8 = kDefaultDeviceName;
        return 0;
    }
    std::vector<Entry> entries;
    if (index < 1 || !List(output, entries) || static_cast<std::size_t>(index) > entries.size()) {
        return -1;
    }
    nameUtf8 = entries[static_cast<std::size_t>(index) - 1].description;
    return 0;
}

int PulseAudioDevice::PlayoutDevices() { return Count(true); }
int PulseAudioDevice::RecordingDevices() { return Count(false); }

int PulseAudioDevice::PlayoutDeviceName(int index, std::string& nameUtf8) {
    return Name(true, index, nameUtf8);
}

int PulseAudioDevice::RecordingDeviceName(int index, std::string& nameUtf8) {
    return Name(false, index, nameUtf8);
}

int PulseAudioDevice::SetPlayoutDevice(int index) { return Select(playout_, index); }
int PulseAudioDevice::SetRecordingDevice(int index) { return Select(recording_, index); }

int PulseAudioDevice::Select(Direction& direction, int index) {
    std::string device;
    if (index != 0) {
        std::vector<Entry> entries;
        if (index < 1 || !List(direction.output, entries) ||
            static_cast<std::size_t>(index) > entries.size()) {
            return -1;
        }
        device = entries[static_cast<std::size_t>(index) - 1].name;
    } else if (mainloop_ == nullptr) {
        return -1;
    }
    MainloopLock lock(mainloop_);
    if (device == direction.device) {
        return 0;
    }
    direction.device = device;
    // A running stream moves at once: the call goes on on the new device.
    if (direction.running) {
        Close(direction);
        if (!Open(direction)) {
            direction.running = false;
            return -1;
        }
    }
    return 0;
}

int PulseAudioDevice::StartPlayout() { return Start(playout_); }
int PulseAudioDevice::StopPlayout() { return Stop(playout_); }
int PulseAudioDevice::StartRecording() { return Start(recording_); }
int PulseAudioDevice::StopRecording() { return Stop(recording_); }

int PulseAudioDevice::Start(Direction& direction) {
    if (mainloop_ == nullptr) {
        return -1;
    }
    MainloopLock lock(mainloop_);
    if (direction.running) {
        return 0;
    }
    if (!Open(direction)) {
        return -1;
    }
    direction.running = true;
    return 0;
}

int PulseAudioDevice::Stop(Direction& direction) {
    if (mainloop_ == nullptr) {
        return 0;
    }
    MainloopLock lock(mainloop_);
    direction.running = false;
    Close(direction);
    return 0;
}

std::string PulseAudioDevice::PlayoutDeviceInUse() { return InUse(playout_); }
std::string PulseAudioDevice::RecordingDeviceInUse() { return InUse(recording_); }

std::string PulseAudioDevice::InUse(Direction& direction) {
    if (mainloop_ == nullptr) {
        return {};
    }
    MainloopLock lock(mainloop_);
    if (direction.stream == nullptr ||
        wave::PulseLibrary::Get().stream_get_state(direction.stream) != PA_STREAM_READY) {
        return {};
    }
    const char* name = wave::PulseLibrary::Get().stream_get_device_name(direction.stream);
    return name ? name : "";
}

bool PulseAudioDevice::Open(Direction& direction) {
    pa_stream* stream = wave::PulseLibrary::Get().stream_new(
        context_, direction.output ? "Call playout" : "Call capture", &kSpec, nullptr);
    if (stream == nullptr) {
        return false;
    }
    wave::PulseLibrary::Get().stream_set_state_callback(stream, &OnStreamState, this);
    // Short server buffers: 10 ms requests, a few frames in flight, so the call's delay stays low.
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(4 * kFrameBytes);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(kFrameBytes);
    attributes.fragsize = static_cast<std::uint32_t>(kFrameBytes);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    const char* device = direction.device.empty() ? nullptr : direction.device.c_str();
    int result = 0;
    if (direction.output) {
        wave::PulseLibrary::Get().stream_set_write_callback(stream, &OnWrite, this);
        result = wave::PulseLibrary::Get().stream_connect_playback(stream, device, &attributes,
                                                                   flags, nullptr, nullptr);
    } else {
        captureFill_ = 0;
        wave::PulseLibrary::Get().stream_set_read_callback(stream, &OnRead, this);
        result =
            wave::PulseLibrary::Get().stream_connect_record(stream, device, &attributes, flags);
    }
    if (result != 0) {
        trace::Print(
            kTraceError, "PulseAudio: can't open the %s stream on %s: %s",
            direction.output ? "playout" : "capture", device ? device : "the default",
            wave::PulseLibrary::Get().strerror(wave::PulseLibrary::Get().context_errno(context_)));
        wave::PulseLibrary::Get().stream_set_state_callback(stream, nullptr, nullptr);
        wave::PulseLibrary::Get().stream_unref(stream);
        return false;
    }
    direction.stream = stream;
    return true;
}

void PulseAudioDevice::Close(Direction& direction) {
    if (direction.stream == nullptr) {
        return;
    }
    wave::PulseLibrary::Get().stream_set_state_callback(direction.stream, nullptr, nullptr);
    wave::PulseLibrary::Get().stream_set_write_callback(direction.stream, nullptr, nullptr);
    wave::PulseLibrary::Get().stream_set_read_callback(direction.stream, nullptr, nullptr);
    wave::PulseLibrary::Get().stream_disconnect(direction.stream);
    wave::PulseLibrary::Get().stream_unref(direction.stream);
    direction.stream = nullptr;
}

void PulseAudioDevice::OnStreamState(pa_stream* stream, void* self) {
    auto* device = static_cast<PulseAudioDevice*>(self);
    const pa_stream_state_t state = wave::PulseLibrary::Get().stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) {
        return;
    }
    Direction& direction =
        stream == device->playout_.stream ? device->playout_ : device->recording_;
    if (stream != direction.stream || !direction.running) {
        return;
    }
    // The device went away under the call (unplugged, module unloaded): go on on the default
    // device. The stream is replaced after this callback, not inside it.
    trace::Print(kTraceWarning, "PulseAudio: the %s device %s is gone; using the default device",
                 direction.output ? "playout" : "recording",
                 direction.device.empty() ? "(default)" : direction.device.c_str());
    wave::PulseLibrary::Get().mainloop_api_once(
        wave::PulseLibrary::Get().threaded_mainloop_get_api(device->mainloop_),
        [](pa_mainloop_api*, void* data) {
            auto* d = static_cast<PulseAudioDevice*>(data);
            for (Direction* dir : {&d->playout_, &d->recording_}) {
                if (dir->running && dir->stream != nullptr &&
                    !PA_STREAM_IS_GOOD(wave::PulseLibrary::Get().stream_get_state(dir->stream))) {
                    d->Reopen(*dir);
                }
            }
        },
        device);
}

void PulseAudioDevice::Reopen(Direction& direction) {
    Close(direction);
    direction.device.clear();
    if (!Open(direction)) {
        direction.running = false;
    }
}

void PulseAudioDevice::OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
    auto* device = static_cast<PulseAudioDevice*>(self);
    IAudioTransport* transport = device->transport_.load();
    pa_usec_t latency = 0;
    int negative = 0;
    if (wave::PulseLibrary::Get().stream_get_latency(stream, &latency, &negative) == 0) {
        device->playoutLatencyUs_ = negative ? 0 : latency;
    }
    while (bytes >= kFrameBytes) {
        auto& frame = device->playoutFrame_;
        if (transport != nullptr) {
            transport->NeedMorePlayData(frame.data(), frame.size(), kRateHz);
        } else {
            frame.fill(0);
        }
        if (wave::PulseLibrary::Get().stream_write(stream, frame.data(), kFrameBytes, nullptr, 0,
                                                   PA_SEEK_RELATIVE) != 0) {
            return;
        }
        bytes -= kFrameBytes;
    }
}

void PulseAudioDevice::OnRead(pa_stream* stream, std::size_t, void* self) {
    auto* device = static_cast<PulseAudioDevice*>(self);
    pa_usec_t latency = 0;
    int negative = 0;
    if (wave::PulseLibrary::Get().stream_get_latency(stream, &latency, &negative) == 0) {
        device->recordingLatencyUs_ = negative ? 0 : latency;
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (wave::PulseLibrary::Get().stream_readable_size(stream) > 0) {
        if (wave::PulseLibrary::Get().stream_peek(stream, &data, &bytes) != 0 || bytes == 0) {
            return;
        }
        if (data == nullptr) {
            // A hole in the recording: silence keeps the capture in time.
            for (std::size_t left = bytes / sizeof(std::int16_t); left > 0;) {
                static const std::array<std::int16_t, kFrameSamples> silence{};
                const std::size_t n = std::min(left, silence.size());
                device->DeliverCapture(silence.data(), n);
                left -= n;
            }
        } else {
            // The server's memory blocks are aligned for the sample format.
            device->DeliverCapture(static_cast<const std::int16_t*>(data),
                                   bytes / sizeof(std::int16_t));
        }
        wave::PulseLibrary::Get().stream_drop(stream);
    }
}

void PulseAudioDevice::DeliverCapture(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
        const std::size_t n = std::min(count, captureFrame_.size() - captureFill_);
        std::copy_n(samples, n, captureFrame_.data() + captureFill_);
        captureFill_ += n;
        samples += n;
        count -= n;
        if (captureFill_ == captureFrame_.size()) {
            captureFill_ = 0;
            if (IAudioTransport* transport = transport_.load()) {
                transport->RecordedData(captureFrame_.data(), captureFrame_.size(), kRateHz);
            }
        }
    }
}

}  // namespace voe
