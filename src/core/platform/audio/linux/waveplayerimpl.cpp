#include "platform/audio/linux/waveplayerimpl.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <boost/exception/info.hpp>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "orliskutils/logstatement.h"
#include "platform/audio/audiochannel.h"
#include "platform/audio/linux/ownstreamproperties.h"
#include "platform/audio/linux/pulseconnection.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/pulselibrary.h"
#include "platform/audio/soundimpl.h"
#include "platform/audio/waveexception.h"
#include "platform/threadswitcher.h"

namespace wave {

namespace {

constexpr std::uint32_t kDefaultDevice = 0xFFFFFFFF;

[[noreturn]] void ThrowPlayFailure(const char* message, int code,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) {
    throw WaveException() << err_file(file) << err_line(line) << err_msg(message) << err_code(code);
}

std::optional<pa_sample_format_t> SampleFormatOf(const WaveFormatEx& format) {
    switch (format.formatTag) {
        case WaveFormatEx::kPcm:
            switch (format.bitsPerSample) {
                case 8: return PA_SAMPLE_U8;
                case 16: return PA_SAMPLE_S16LE;
                case 24: return PA_SAMPLE_S24LE;
                case 32: return PA_SAMPLE_S32LE;
            }
            return std::nullopt;
        case WaveFormatEx::kIeeeFloat:
            if (format.bitsPerSample == 32) return PA_SAMPLE_FLOAT32LE;
            return std::nullopt;
        case WaveFormatEx::kALaw:
            if (format.bitsPerSample == 8) return PA_SAMPLE_ALAW;
            return std::nullopt;
        case WaveFormatEx::kMuLaw:
            if (format.bitsPerSample == 8) return PA_SAMPLE_ULAW;
            return std::nullopt;
    }
    return std::nullopt;
}

// The stream's sample format and channel map for the sound's format: 0, or the error for a format
// the server cannot take (anything but PCM, float, A-law and mu-law, including the extensible
// format, whose sub-format lives in the extension bytes that are not kept) or one that
// contradicts itself.
int Describe(const WaveFormatEx& format, pa_sample_spec& sampleSpec, pa_channel_map& map) {
    const auto sampleFormat = SampleFormatOf(format);
    if (!sampleFormat) return PA_ERR_NOTSUPPORTED;
    sampleSpec.format = *sampleFormat;
    sampleSpec.rate = format.samplesPerSec;
    sampleSpec.channels = static_cast<std::uint8_t>(std::min<unsigned>(format.channels, 255));
    if (format.channels > PA_CHANNELS_MAX || !PulseLibrary::Get().sample_spec_valid(&sampleSpec))
        return PA_ERR_NOTSUPPORTED;
    if (format.blockAlign != PulseLibrary::Get().frame_size(&sampleSpec)) return PA_ERR_INVALID;
    if (!PulseLibrary::Get().channel_map_init_extend(&map, sampleSpec.channels,
                                                     PA_CHANNEL_MAP_WAVEEX))
        return PA_ERR_INVALID;
    return 0;
}

}  // namespace

// One playback stream and the sound it plays. The stream's callbacks run on the mainloop
// thread under the connection's lock; construction and destruction take the same lock on the
// owner thread, and destruction clears the callbacks, so none runs on a destroyed playback.
class WavePlayerImpl::Playback {
public:
    // `onEnd` is called once, on the mainloop thread, when the stream has played out or ended.
    Playback(std::shared_ptr<const SoundImpl> sound, std::uint32_t deviceIndex, bool loop,
             std::function<void()> onEnd);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

private:
    void Open(std::uint32_t deviceIndex, const pa_sample_spec& sampleSpec,
              const pa_channel_map& map);
    int Start();
    int Feed(std::size_t bytes);
    void End();
    void Close();
    static void OnState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnDrained(pa_stream* stream, int success, void* self);

    std::shared_ptr<PulseConnection> connection_;
    const std::shared_ptr<const SoundImpl> sound_;
    const bool loop_;
    const std::function<void()> onEnd_;
    std::size_t playable_ = 0;  // whole frames only [bytes]
    std::size_t position_ = 0;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    bool ended_ = false;
};

WavePlayerImpl::Playback::Playback(std::shared_ptr<const SoundImpl> sound,
                                   std::uint32_t deviceIndex, bool loop,
                                   std::function<void()> onEnd)
    : sound_(std::move(sound)), loop_(loop), onEnd_(std::move(onEnd)) {
    pa_sample_spec sampleSpec{};
    pa_channel_map map{};
    if (const int error = Describe(sound_->Format(), sampleSpec, map))
        ThrowPlayFailure("waveOutOpen WAVE_FORMAT_QUERY failed", error);
    playable_ = sound_->Samples().size() -
                sound_->Samples().size() % PulseLibrary::Get().frame_size(&sampleSpec);
    try {
        connection_ = PulseConnection::Shared();
    } catch (const MixerException& e) {
        ThrowPlayFailure("waveOutOpen failed", e.Code());
    }
    PulseConnection::Lock lock(*connection_);
    Open(deviceIndex, sampleSpec, map);
    const int error = Start();
    if (error) {
        Close();
        ThrowPlayFailure("waveOutWrite failed", error);
    }
}

WavePlayerImpl::Playback::~Playback() {
    PulseConnection::Lock lock(*connection_);
    Close();
}

// Lock held. Connects a stream to the device and waits until the server has set it up.
void WavePlayerImpl::Playback::Open(std::uint32_t deviceIndex, const pa_sample_spec& sampleSpec,
                                    const pa_channel_map& map) {
    const auto deadline = PulseConnection::Clock::now() + PulseConnection::kTimeout;
    if (const int error = connection_->Connect(deadline))
        ThrowPlayFailure("waveOutOpen failed", error);
    pa_context* context = connection_->Context();
    pa_proplist* properties = PulseLibrary::Get().proplist_new();
    ApplyOwnStreamProperties(properties);
    stream_ = PulseLibrary::Get().stream_new_with_proplist(context, "Sound", &sampleSpec, &map,
                                                           properties);
    PulseLibrary::Get().proplist_free(properties);
    if (!stream_)
        ThrowPlayFailure("waveOutOpen failed", PulseLibrary::Get().context_errno(context));
    PulseLibrary::Get().stream_set_state_callback(stream_, &Playback::OnState, this);
    PulseLibrary::Get().stream_set_write_callback(stream_, &Playback::OnWrite, this);
    // The server takes a sink's index in decimal where it takes its name.
    const std::string device = std::to_string(deviceIndex);
    int error = 0;
    if (PulseLibrary::Get().stream_connect_playback(
            stream_, deviceIndex == kDefaultDevice ? nullptr : device.c_str(), nullptr,
            PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        error = PulseLibrary::Get().context_errno(context);
    } else if (!connection_->Wait(
                   [this] {
                       return PulseLibrary::Get().stream_get_state(stream_) != PA_STREAM_CREATING;
                   },
                   deadline)) {
        error = PA_ERR_TIMEOUT;
    } else if (PulseLibrary::Get().stream_get_state(stream_) != PA_STREAM_READY) {
        error = PulseLibrary::Get().context_errno(context);
    }
    if (error) {
        Close();
        ThrowPlayFailure("waveOutOpen failed", error);
    }
}

// Lock held. Queues the first part of the sound, so that it sounds within the creating call.
int WavePlayerImpl::Playback::Start() {
    if (playable_ == 0) return PA_ERR_INVALID;  // less than one frame
    const std::size_t writable = PulseLibrary::Get().stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1))
        return PulseLibrary::Get().context_errno(connection_->Context());
    return Feed(writable);
}

// Lock held. Writes up to `bytes` from where the sound stands, from its start again when
// looping; once a one-shot sound is all written, asks the server to tell when it has played.
int WavePlayerImpl::Playback::Feed(std::size_t bytes) {
    const std::byte* samples = sound_->Samples().data();
    while (bytes > 0 && !drain_) {
        if (position_ == playable_) {
            if (!loop_) break;
            position_ = 0;
        }
        const std::size_t chunk = std::min(bytes, playable_ - position_);
        if (PulseLibrary::Get().stream_write(stream_, samples + position_, chunk, nullptr, 0,
                                             PA_SEEK_RELATIVE) < 0)
            return PulseLibrary::Get().context_errno(
                PulseLibrary::Get().stream_get_context(stream_));
        position_ += chunk;
        bytes -= chunk;
    }
    if (!loop_ && position_ == playable_ && !drain_)
        drain_ = PulseLibrary::Get().stream_drain(stream_, &Playback::OnDrained, this);
    return 0;
}

void WavePlayerImpl::Playback::End() {
    if (ended_) return;
    ended_ = true;
    onEnd_();
}

// Lock held. Removes the stream from the server at once, silencing it; failures are of no
// consequence here.
void WavePlayerImpl::Playback::Close() {
    if (!stream_) return;
    PulseLibrary::Get().stream_set_state_callback(stream_, nullptr, nullptr);
    PulseLibrary::Get().stream_set_write_callback(stream_, nullptr, nullptr);
    if (drain_) {
        if (PulseLibrary::Get().operation_get_state(drain_) == PA_OPERATION_RUNNING)
            PulseLibrary::Get().operation_cancel(drain_);
        PulseLibrary::Get().operation_unref(drain_);
        drain_ = nullptr;
    }
    PulseLibrary::Get().stream_disconnect(stream_);
    PulseLibrary::Get().stream_unref(stream_);
    stream_ = nullptr;
}

void WavePlayerImpl::Playback::OnState(pa_stream* stream, void* self) {
    auto* playback = static_cast<Playback*>(self);
    const auto state = PulseLibrary::Get().stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) playback->End();
    playback->connection_->Signal();
}

void WavePlayerImpl::Playback::OnWrite(pa_stream*, std::size_t bytes, void* self) {
    auto* playback = static_cast<Playback*>(self);
    if (const int error = playback->Feed(bytes)) {
        ORLISK_LOG(g_audioChannel, orlisk::sev::warning)
            << L"WavePlayer: can't write to the stream: " << PulseConnection::ErrorText(error);
        playback->End();
    }
}

void WavePlayerImpl::Playback::OnDrained(pa_stream*, int, void* self) {
    static_cast<Playback*>(self)->End();
}

WavePlayerImpl::WavePlayerImpl(std::shared_ptr<const SoundImpl> sound, std::uint32_t deviceIndex,
                               bool loop) {
    try {
        switcher_ = std::make_unique<ThreadSwitcher>();
    } catch (const std::runtime_error&) {
        ThrowPlayFailure("WavePlayerImpl::WavePlayerImpl can't create message window", 0);
    }
    ThreadSwitcher* switcher = switcher_.get();
    playback_ = std::make_unique<Playback>(std::move(sound), deviceIndex, loop, [this, switcher] {
        switcher->Post([this] { OnEnded(); });
    });
}

WavePlayerImpl::~WavePlayerImpl() {
    // An end posted but not yet run is dropped; the stream goes with the playback.
    switcher_->Close();
    playback_.reset();
}

void WavePlayerImpl::OnEnded() {
    ORLISK_LOG(g_audioChannel, orlisk::sev::debug) << L"WavePlayer: the sound has ended";
    playback_.reset();
}

std::unique_ptr<WavePlayer> CreateWavePlayer(const std::wstring& fileName,
                                             std::uint32_t deviceIndex, bool loop) {
    return std::make_unique<WavePlayerImpl>(SoundImpl::Load(fileName), deviceIndex, loop);
}

}  // namespace wave
