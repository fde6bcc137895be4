#pragma once

#include <memory>

#include "platform/audio/waveplayer.h"

class ThreadSwitcher;

namespace wave {

class PulseConnection;
class SoundImpl;

// A wave player on a PulseAudio playback stream. The whole sound stays in memory and is fed to
// the stream from it on the mainloop thread (from the start again while looping); the end of a
// one-shot sound (the drained stream) or a stream the server dropped is posted to the creating
// thread's loop, where the stream is closed. Owned by its creator, on the creating thread.
class WavePlayerImpl final : public WavePlayer {
public:
    WavePlayerImpl(std::shared_ptr<const SoundImpl> sound, std::uint32_t deviceIndex, bool loop);
    ~WavePlayerImpl() override;
    WavePlayerImpl(const WavePlayerImpl&) = delete;
    WavePlayerImpl& operator=(const WavePlayerImpl&) = delete;

private:
    class Playback;
    void OnEnded();

    std::unique_ptr<ThreadSwitcher> switcher_;
    // Null once the sound has ended.
    std::unique_ptr<Playback> playback_;
};

}  // namespace wave
