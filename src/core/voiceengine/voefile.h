#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class VoiceEngine;

// Playing a sound file into a channel's playout (ringback and alert sounds).
class VoEFile {
public:
    static VoEFile* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // A RIFF/WAVE file (PCM 8 or 16 bit, A-law or mu-law, mono or stereo, any rate); scaled by
    // `volumeScaling` (0..2), from `startPointMs` to `stopPointMs` (0: the end), looped on demand.
    virtual int StartPlayingFileLocally(int channel, const char* fileNameUtf8, bool loop = false,
                                        FileFormats format = kFileFormatWavFile,
                                        float volumeScaling = 1.0f, int startPointMs = 0,
                                        int stopPointMs = 0) = 0;
    virtual int StopPlayingFileLocally(int channel) = 0;
    // 1 while a file plays on the channel, 0 when none does, -1 on failure.
    virtual int IsPlayingFileLocally(int channel) = 0;

protected:
    virtual ~VoEFile() = default;
};

}  // namespace voe
