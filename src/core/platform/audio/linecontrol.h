#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>

namespace wave {

// Volume and mute switch of one sound device, the microphone (an input device) or the speakers
// (an output device), with signals for changes made anywhere on the computer, this program's own
// included. Volume is 0 to 255 whatever the server's scale. Created, used and destroyed on one
// thread that runs an event loop (the GUI thread); the signals are raised there. Failures raise
// MixerException.
class LineControl {
public:
    virtual ~LineControl() = default;

    // Whether the mute switch can be read and set.
    virtual bool IsValid() = 0;
    virtual bool GetMute() = 0;
    virtual void SetMute(bool muted) = 0;
    // Values outside 0 to 255 are clamped.
    virtual void SetVolume(int volume) = 0;
    virtual int GetVolume() = 0;

    boost::signals2::signal<void(bool)> MuteChanged;
    boost::signals2::signal<void(int)> VolumeChanged;
};

// `output` true for an output device; `deviceIndex` from the device lists (sounddevices.h).
// Raises MixerException "VistaGetAudioEndpoint, unknown sound device id" for an index the lists
// do not hold.
std::unique_ptr<LineControl> CreateLineControl(bool output, int deviceIndex);

}  // namespace wave
