#pragma once

#include <memory>

#include "platform/ieventloop.h"

namespace orlisk {

// The event loop of the calling thread's default GLib main context, which the toolkit's main
// loop iterates: the GUI thread's loop in the program. It is the thread's current loop until
// destroyed. Create it on the GUI thread before any engine object.
std::unique_ptr<IEventLoop> CreateGuiLoop();

}  // namespace orlisk
