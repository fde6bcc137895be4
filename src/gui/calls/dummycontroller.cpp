#include "calls/dummycontroller.h"

namespace gui {

std::unique_ptr<IMusicPlayerController> CreateMusicPlayerController() {
    return std::make_unique<DummyController>();
}

}  // namespace gui
