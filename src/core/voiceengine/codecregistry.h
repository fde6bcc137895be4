#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "voiceengine/commontypes.h"
#include "voiceengine/iaudiodecoder.h"
#include "voiceengine/iaudioencoder.h"

namespace voe {

// One codec the engine offers: its list entry, what it is, its RTP clock and how to make its
// coders. Speech codecs have both factories; CN and telephone-event are payload formats the
// channel handles itself.
struct CodecEntry {
    enum class Kind { kSpeech, kComfortNoise, kTelephoneEvent };

    CodecInst inst;
    Kind kind = Kind::kSpeech;
    int rtpClockHz = 0;
    // From the send codec chosen by SetSendCodec (its payload type, packet size, rate). Null
    // when the coder cannot be made.
    std::function<std::unique_ptr<IAudioEncoder>(const CodecInst&)> makeEncoder;
    std::function<std::unique_ptr<IAudioDecoder>()> makeDecoder;
};

// The engine's codec list, in its fixed order with the payload types the negotiation expects.
// Codecs add themselves with Add (see builtincodecs.cpp); the engine never names one. Filled once
// at first use, read-only afterwards: any thread may read it.
class CodecRegistry {
public:
    static const CodecRegistry& Instance();

    void Add(CodecEntry entry) { entries_.push_back(std::move(entry)); }
    const std::vector<CodecEntry>& Entries() const { return entries_; }

    // The entry matching name (ASCII case ignored), rate and channels; opus also matches any
    // channel count. Null when none does.
    const CodecEntry* Find(const CodecInst& codec) const;
    // The entry for a listed name alone (ASCII case ignored) and rate.
    const CodecEntry* FindByName(const char* name, int rateHz) const;

private:
    std::vector<CodecEntry> entries_;
};

// Adds our own codecs to the registry (builtincodecs.cpp).
void RegisterBuiltinCodecs(CodecRegistry& registry);

}  // namespace voe
