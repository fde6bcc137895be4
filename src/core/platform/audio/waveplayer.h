#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace wave {

// Plays one RIFF/WAVE sound file on one output device, once or in a loop. Playback starts in
// CreateWavePlayer and ends when the sound has played out or the player is destroyed, whichever
// comes first: to stop a sound its owner destroys the player, to change it the owner makes a new
// one. A one-shot player whose sound has ended closes its stream on its own and may be kept and
// destroyed later. Created and destroyed on one thread that runs an event loop (the GUI thread).
class WavePlayer {
public:
    virtual ~WavePlayer() = default;
};

// The device index from the output list (sounddevices.h); 0xFFFFFFFF plays on the system's
// default device. Throws WaveException, leaving nothing open, when the file cannot be loaded or
// the device cannot play it.
std::unique_ptr<WavePlayer> CreateWavePlayer(const std::wstring& fileName,
                                             std::uint32_t deviceIndex, bool loop);

}  // namespace wave
