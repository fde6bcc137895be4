/*
 * Reads and sets the volume and mute state of one sound server device and signals their changes.
 * Getters and setters ask the server each time; the cached values only decide which signals to
 * raise. A change event goes from the mainloop thread through QueueRefresh to Refresh on the
 * owner's loop, which reads the device again and passes the result to OnVolumeNotification.
 */
#include "platform/audio/linux/linecontrolimplpulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/info.hpp>

#include "orliskutils/logstatement.h"
#include "platform/audio/audiochannel.h"
#include "platform/audio/linux/pulseconnection.h"
#include "platform/audio/linux/pulsedevices.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/pulselibrary.h"
#include "platform/audio/waveerrorinfo.h"
#include "platform/threadswitcher.h"

namespace wave {

namespace {

// The defaulted file and line are evaluated at the call site, so the exception carries the
// caller's position, not this helper's.
[[noreturn]] void ThrowLineFailure(const char* message, int code,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) {
    throw MixerException() << err_file(file) << err_line(line) << err_msg(message)
                           << err_code(code);
}

// 0-255 against the server's 0-PA_VOLUME_NORM, rounded both ways so that every value set reads
// back unchanged: one step of ours is about 257 of the server's, far more than rounding loses.
// Volumes the server amplifies past 100% read as 255.
pa_volume_t ToPulseVolume(int volume) {
    const auto clamped = static_cast<std::uint64_t>(std::clamp(volume, 0, 255));
    // Adding 127 rounds to the nearest value: 128 gives 8388735 / 255 = 32897, which
    // FromPulseVolume turns back into 128.
    return static_cast<pa_volume_t>((clamped * PA_VOLUME_NORM + 127) / 255);
}

int FromPulseVolume(pa_volume_t volume) {
    const std::uint64_t scaled =
        (static_cast<std::uint64_t>(volume) * 255 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
    // A server volume of 98304 (150%) scales to 383 and is cut to 255 here.
    return static_cast<int>(std::min<std::uint64_t>(scaled, 255));
}

}  // namespace

// The device's state as read from the server.
struct LineControlImplPulse::Reading {
    pa_cvolume volume;
    bool muted;
};

LineControlImplPulse::LineControlImplPulse(bool output, int deviceIndex) : output_(output) {
    const PulseDevice device = PulseGetAudioEndpoint(deviceIndex, output);
    index_ = device.index;
    cachedMute_ = device.muted;
    // The loudest channel stands for the whole device, so a quieter one does not show in the
    // number.
    cachedVolume_ = FromPulseVolume(PulseLibrary::Get().cvolume_max(&device.volume));
    try {
        switcher_ = std::make_unique<ThreadSwitcher>();
    } catch (const std::runtime_error&) {
        ThrowLineFailure("AEVCallback::Init, can't RegisterControlChangeNotify", PA_ERR_INVALID);
    }
    connection_ = PulseConnection::Shared();
    // Events can reach the listener as soon as this lock is released, so the switcher it posts
    // through must already exist.
    PulseConnection::Lock lock(*connection_);
    const auto facility =
        output ? PulseConnection::Facility::Sink : PulseConnection::Facility::Source;
    listener_ = connection_->AddListener([this, facility](const PulseConnection::Event& event) {
        const bool mine = event.facility == facility && event.index == index_ &&
                          event.change == PulseConnection::Change::Changed;
        // A Reset carries the Server facility and index 0, so it could not pass the device test
        // and is checked separately.
        if (mine || event.change == PulseConnection::Change::Reset) QueueRefresh();
    });
    // A change between the first reading and the listener's start would otherwise go unseen.
    QueueRefresh();
}

LineControlImplPulse::~LineControlImplPulse() {
    {
        // Once the listener is removed under the lock, no event can call into this object. Only
        // then may the switcher close, because a listener still registered could post to it.
        PulseConnection::Lock lock(*connection_);
        connection_->RemoveListener(listener_);
    }
    switcher_->Close();
}

bool LineControlImplPulse::IsValid() { return true; }

bool LineControlImplPulse::GetMute() { return Read("AEVCallback::GetMute, can't GetMute").muted; }

void LineControlImplPulse::SetMute(bool muted) {
    if (const int error = PulseSetMute(*connection_, output_, index_, muted))
        ThrowLineFailure("AEVCallback::SetMute, can't SetMute", error);
}

int LineControlImplPulse::GetVolume() {
    const Reading reading = Read("AEVCallback::GetVolume, can't GetMasterVolumeLevelScalar");
    return FromPulseVolume(PulseLibrary::Get().cvolume_max(&reading.volume));
}

void LineControlImplPulse::SetVolume(int volume) {
    const char* failure = "AEVCallback::SetVolume, can't SetMasterVolumeLevelScalar";
    // Scaling the current channel volumes keeps the balance between them.
    Reading reading = Read(failure);
    // Channels at 60000 and 30000 with a target of 32897 become 32897 and about half of that.
    PulseLibrary::Get().cvolume_scale(&reading.volume, ToPulseVolume(volume));
    if (const int error = PulseSetVolume(*connection_, output_, index_, reading.volume))
        ThrowLineFailure(failure, error);
}

LineControlImplPulse::Reading LineControlImplPulse::Read(const char* failureMessage) {
    std::optional<PulseDevice> device;
    int error = PulseGetDevice(*connection_, output_, index_, device);
    // The query can succeed without finding the device; giving that case an error keeps the empty
    // optional from being dereferenced below.
    if (!error && !device) error = PA_ERR_NOENTITY;
    if (error) ThrowLineFailure(failureMessage, error);
    return {device->volume, device->muted};
}

// Mainloop thread. Events that come while a re-read waits are served by that one re-read.
void LineControlImplPulse::QueueRefresh() {
    // exchange returns the old value, so only the first event of a burst posts.
    if (refreshQueued_.exchange(true)) return;
    switcher_->Post([this] {
        // Cleared before the read, so a change that arrives during it queues another. Cleared
        // afterwards, that change would be lost and the cache left stale.
        refreshQueued_ = false;
        Refresh();
    });
}

void LineControlImplPulse::Refresh() {
    try {
        const Reading reading = Read("LineControl::Refresh, can't read the device");
        OnVolumeNotification(reading.muted,
                             FromPulseVolume(PulseLibrary::Get().cvolume_max(&reading.volume)));
    } catch (const MixerException& e) {
        // The device went away or the server did; the owner learns it from its next call.
        ORLISK_LOG(g_audioChannel, orlisk::sev::debug)
            << L"LineControl: change not read: " << boost::diagnostic_information(e);
    }
}

void LineControlImplPulse::OnVolumeNotification(bool muted, int volume) {
    const std::weak_ptr<bool> alive = alive_;
    if (muted != cachedMute_) {
        // The cache is updated before the signal, so a listener that causes a nested refresh does
        // not get the same change twice.
        cachedMute_ = muted;
        MuteChanged(muted);
        if (alive.expired()) return;
    }
    if (volume != cachedVolume_) {
        cachedVolume_ = volume;
        VolumeChanged(volume);
    }
}

std::unique_ptr<LineControl> CreateLineControl(bool output, int deviceIndex) {
    return std::make_unique<LineControlImplPulse>(output, deviceIndex);
}

}  // namespace wave
