#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class VoiceEngine;

// Sound devices. Names are UTF-8, at most 128 bytes with the NUL.
class VoEHardware {
public:
    static VoEHardware* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // Before Init only: which device Init opens when given none.
    virtual int SetAudioDeviceLayer(AudioLayers layer) = 0;
    virtual int GetAudioDeviceLayer(AudioLayers& layer) = 0;

    virtual int GetNumOfRecordingDevices(int& devices) = 0;
    virtual int GetNumOfPlayoutDevices(int& devices) = 0;
    // `guid` may be null.
    virtual int GetRecordingDeviceName(int index, char name[128], char guid[128]) = 0;
    virtual int GetPlayoutDeviceName(int index, char name[128], char guid[128]) = 0;
    virtual int SetRecordingDevice(int index, bool bothStereoChannels = true) = 0;
    virtual int SetPlayoutDevice(int index) = 0;

protected:
    virtual ~VoEHardware() = default;
};

}  // namespace voe
