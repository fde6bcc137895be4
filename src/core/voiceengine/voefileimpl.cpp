#include <string>

#include "voiceengine/fileplayer.h"
#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoEFile: a sound file into a channel's playout.
namespace voe {

VoEFile* VoEFile::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::StartPlayingFileLocally(int channel, const char* fileNameUtf8, bool loop,
                                             FileFormats format, float volumeScaling,
                                             int startPointMs, int stopPointMs) {
    trace::Print(kTraceApiCall, "StartPlayingFileLocally(%d, %s, loop %d)", channel,
                 fileNameUtf8 != nullptr ? fileNameUtf8 : "(null)", loop ? 1 : 0);
    Channel* c = ChannelFor(channel, "StartPlayingFileLocally");
    if (c == nullptr) {
        return -1;
    }
    if (fileNameUtf8 == nullptr || format != kFileFormatWavFile) {
        return Fail(kVeInvalidArgument, "StartPlayingFileLocally");
    }
    if (c->FilePlaying()) {
        return Fail(kVeAlreadyPlaying, "StartPlayingFileLocally");
    }
    std::string error;
    auto player = FilePlayer::Load(fileNameUtf8, playoutRateHz_, loop, volumeScaling, startPointMs,
                                   stopPointMs, error);
    if (!player) {
        trace::Print(kTraceError, "StartPlayingFileLocally: %s: %s", fileNameUtf8, error.c_str());
        return Fail(kVeBadFile, "StartPlayingFileLocally");
    }
    c->StartFile(std::move(player));
    return 0;
}

int VoiceEngineImpl::StopPlayingFileLocally(int channel) {
    trace::Print(kTraceApiCall, "StopPlayingFileLocally(%d)", channel);
    Channel* c = ChannelFor(channel, "StopPlayingFileLocally");
    if (c == nullptr) {
        return -1;
    }
    c->StopFile();
    return 0;
}

int VoiceEngineImpl::IsPlayingFileLocally(int channel) {
    Channel* c = ChannelFor(channel, "IsPlayingFileLocally");
    if (c == nullptr) {
        return -1;
    }
    return c->FilePlaying() ? 1 : 0;
}

}  // namespace voe
