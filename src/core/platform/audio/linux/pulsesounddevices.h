#pragma once

#include "platform/audio/devicelist.h"
#include "platform/audio/linux/pulsedevices.h"

// The device lists straight from the PulseAudio server, without the monitor's cache. Indices are
// the server's own sink and source indices: they stay the same while a device exists and are not
// reused soon after it goes, and new devices get higher ones. Names are the devices'
// descriptions. Sources that record a sink's output (monitors) are no input devices.
namespace wave {

// Throws MixerException (message form) when the server cannot be reached or listed.
DeviceList PulseGetSoundDeviceNames(bool output);

// The listed device of `index`. Throws MixerException "VistaGetAudioEndpoint, unknown sound device
// id" with the index as code when there is none, or the server's failure.
PulseDevice PulseGetAudioEndpoint(int index, bool output);

}  // namespace wave
