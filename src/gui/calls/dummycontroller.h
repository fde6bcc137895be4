#pragma once

#include "calls/imusicplayercontroller.h"

namespace gui {

// Controls no player: the voice environment already pauses media players (over MPRIS) when call
// audio starts, so the call list's hook has nothing left to do.
class DummyController final : public IMusicPlayerController {
public:
    bool IsPlaying() override { return false; }
    void Pause() override {}
    void Resume() override {}
};

}  // namespace gui
