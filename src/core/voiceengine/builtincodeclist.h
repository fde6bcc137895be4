#pragma once

#include <cstring>
#include <vector>

#include "voiceengine/codecregistry.h"
#include "voiceengine/opuscodec.h"
#include "voiceengine/telephoneevent.h"

namespace voe {

// The engine's own codec list as the registry holds it, in its fixed order with the payload
// types the negotiation expects, without the coders (builtincodecs.cpp attaches them by name).
// Header-only: the media layer reads what an engine would offer without loading the engine.
inline std::vector<CodecEntry> BuiltinCodecList() {
    const auto entry = [](int pt, const char* name, int freq, int pacsize, std::size_t channels,
                          int rate, CodecEntry::Kind kind, int clock) {
        CodecEntry e;
        e.inst.pltype = pt;
        std::strncpy(e.inst.plname, name, sizeof(e.inst.plname) - 1);
        e.inst.plfreq = freq;
        e.inst.pacsize = pacsize;
        e.inst.channels = channels;
        e.inst.rate = rate;
        e.kind = kind;
        e.rtpClockHz = clock;
        return e;
    };
    using K = CodecEntry::Kind;
    return {
        entry(120, "opus", 48000, 960, 2, OpusAudioEncoder::kDefaultBitrate, K::kSpeech, 48000),
        entry(9, "G722", 16000, 320, 1, 64000, K::kSpeech, 8000),
        entry(0, "PCMU", 8000, 160, 1, 64000, K::kSpeech, 8000),
        entry(8, "PCMA", 8000, 160, 1, 64000, K::kSpeech, 8000),
        entry(13, "CN", 8000, 240, 1, 0, K::kComfortNoise, 8000),
        entry(98, "CN", 16000, 480, 1, 0, K::kComfortNoise, 16000),
        entry(99, "CN", 32000, 960, 1, 0, K::kComfortNoise, 32000),
        entry(106, "telephone-event", kTelephoneEventClockHz, 240, 1, 0, K::kTelephoneEvent,
              kTelephoneEventClockHz),
    };
}

}  // namespace voe
