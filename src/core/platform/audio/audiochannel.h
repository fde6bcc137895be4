#pragma once

#include "orliskutils/logchannel.h"

namespace wave {

// The log channel of the platform audio layer (device lists, monitor, line controls, wave
// player, voice environment).
extern orlisk::LogChannel g_audioChannel;

}  // namespace wave
