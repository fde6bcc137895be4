#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/linecontrol.h"

class ThreadSwitcher;

namespace wave {

class PulseConnection;

// The line control of one PulseAudio sink or source. The server's change events for the device
// arrive on the mainloop thread, which only posts a re-read to the owner's loop; there the
// cached mute state and volume are compared with the server's and the signals raised for what
// changed. Owned by its creator, on the creating thread.
class LineControlImplPulse final : public LineControl {
public:
    LineControlImplPulse(bool output, int deviceIndex);
    ~LineControlImplPulse() override;
    LineControlImplPulse(const LineControlImplPulse&) = delete;
    LineControlImplPulse& operator=(const LineControlImplPulse&) = delete;

    bool IsValid() override;
    bool GetMute() override;
    void SetMute(bool muted) override;
    void SetVolume(int volume) override;
    int GetVolume() override;

private:
    struct Reading;
    Reading Read(const char* failureMessage);
    void QueueRefresh();
    void Refresh();
    void OnVolumeNotification(bool muted, int volume);

    const bool output_;
    std::uint32_t index_ = 0;
    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<ThreadSwitcher> switcher_;
    std::uint64_t listener_ = 0;
    std::atomic<bool> refreshQueued_{false};
    bool cachedMute_ = false;
    int cachedVolume_ = 0;
    // Expires with the object, so an emission whose listener destroys it stops there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wave
