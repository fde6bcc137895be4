#pragma once

#include <memory>

namespace gui {

// The hook for pausing a music player while a call runs. The call list makes one for each new
// local call, asks it to pause and lets it go; it keeps no state. GUI thread only.
class IMusicPlayerController {
public:
    virtual ~IMusicPlayerController() = default;

    // Whether a player is playing now.
    virtual bool IsPlaying() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// The controller of this platform.
std::unique_ptr<IMusicPlayerController> CreateMusicPlayerController();

}  // namespace gui
