#include <strings.h>

#include "voiceengine/builtincodeclist.h"
#include "voiceengine/codecregistry.h"
#include "voiceengine/g711codec.h"
#include "voiceengine/g722codec.h"
#include "voiceengine/opuscodec.h"

namespace voe {
namespace {

// 10 ms frames per packet from the packet size in samples at `rateHz` (20 ms when unusable).
std::size_t Frames(const CodecInst& c, int rateHz) {
    const int frame = rateHz / 100;
    if (c.pacsize <= 0 || c.pacsize % frame != 0) {
        return 2;
    }
    return static_cast<std::size_t>(c.pacsize / frame);
}

std::unique_ptr<IAudioEncoder> MakeOpusEncoder(const CodecInst& c) {
    const std::size_t frames = Frames(c, 48000);
    if (frames != 1 && frames != 2 && frames != 4 && frames != 6) {
        return nullptr;  // opus frames are 10, 20, 40 or 60 ms
    }
    auto e = std::make_unique<OpusAudioEncoder>(c.pltype, frames, c.rate);
    return e->Valid() ? std::move(e) : nullptr;
}

std::unique_ptr<IAudioDecoder> MakeOpusDecoder() {
    auto d = std::make_unique<OpusAudioDecoder>();
    return d->Valid() ? std::move(d) : nullptr;
}

// The coders of one speech codec of the list, chosen by its name.
void AttachCoders(CodecEntry& e) {
    const char* name = e.inst.plname;
    if (strcasecmp(name, "opus") == 0) {
        e.makeEncoder = MakeOpusEncoder;
        e.makeDecoder = MakeOpusDecoder;
    } else if (strcasecmp(name, "G722") == 0) {
        e.makeEncoder = [](const CodecInst& c) -> std::unique_ptr<IAudioEncoder> {
            return std::make_unique<G722Encoder>(c.pltype, Frames(c, 16000));
        };
        e.makeDecoder = []() -> std::unique_ptr<IAudioDecoder> {
            return std::make_unique<G722Decoder>();
        };
    } else if (strcasecmp(name, "PCMU") == 0 || strcasecmp(name, "PCMA") == 0) {
        const G711Law law = strcasecmp(name, "PCMU") == 0 ? G711Law::kUlaw : G711Law::kAlaw;
        e.makeEncoder = [law](const CodecInst& c) -> std::unique_ptr<IAudioEncoder> {
            return std::make_unique<G711Encoder>(law, c.pltype, Frames(c, 8000));
        };
        e.makeDecoder = [law]() -> std::unique_ptr<IAudioDecoder> {
            return std::make_unique<G711Decoder>(law);
        };
    }
}

}  // namespace

void RegisterBuiltinCodecs(CodecRegistry& r) {
    for (CodecEntry entry : BuiltinCodecList()) {
        if (entry.kind == CodecEntry::Kind::kSpeech) AttachCoders(entry);
        r.Add(std::move(entry));
    }
}

}  // namespace voe
