/*
 * Defines the one log channel object that the audio code shares.
 */
#include "platform/audio/audiochannel.h"

namespace wave {

orlisk::LogChannel g_audioChannel(L"general");

}  // namespace wave
