#pragma once

#include "platform/audio/devicelist.h"

// The computer's sound devices for the audio manager, the preferences and the local API. An
// index names a device to every audio call of this layer (wave player, line control, voice
// environment) and to the voice engine; the lists come from a process-wide cache that the device
// monitor keeps up to date. Any thread; failures raise MixerException.
namespace wave {

DeviceList GetInputDevices();
DeviceList GetOutputDevices();

// `index` unless it is -1; for -1 the system's default device when the list holds it, else the
// lowest index in the list, or 0 for an empty list.
int GetDeviceIdOrFirst(const DeviceList& devices, int index);

}  // namespace wave
