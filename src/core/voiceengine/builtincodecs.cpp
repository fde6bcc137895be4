#include <cstring>

#include "voiceengine/codecregistry.h"
#include "voiceengine/g711codec.h"
#include "voiceengine/g722codec.h"
#include "voiceengine/opuscodec.h"
#include "voiceengine/telephoneevent.h"

namespace voe {
namespace {

CodecInst Inst(int pt, const char* name, int freq, int pacsize, std::size_t channels, int rate) {
    CodecInst c;
    c.pltype = pt;
    std::strncpy(c.plname, name, sizeof(c.plname) - 1);
    c.plfreq = freq;
    c.pacsize = pacsize;
    c.channels = channels;
    c.rate = rate;
    return c;
}

// 10 ms frames per packet from the packet size in samples at `rateHz` (20 ms when unusable).
std::size_t Frames(const CodecInst& c, int rateHz) {
    const int frame = rateHz / 100;
    if (c.pacsize <= 0 || c.pacsize % frame != 0) {
        return 2;
    }
    return static_cast<std::size_t>(c.pacsize / frame);
}

CodecEntry Speech(CodecInst inst, int clock,
                  std::function<std::unique_ptr<IAudioEncoder>(const CodecInst&)> enc,
                  std::function<std::unique_ptr<IAudioDecoder>()> dec) {
    CodecEntry e;
    e.inst = inst;
    e.rtpClockHz = clock;
    e.makeEncoder = std::move(enc);
    e.makeDecoder = std::move(dec);
    return e;
}

CodecEntry Format(CodecInst inst, CodecEntry::Kind kind) {
    CodecEntry e;
    e.inst = inst;
    e.kind = kind;
    e.rtpClockHz = inst.plfreq;
    return e;
}

}  // namespace

void RegisterBuiltinCodecs(CodecRegistry& r) {
    r.Add(Speech(
        Inst(120, "opus", 48000, 960, 2, OpusAudioEncoder::kDefaultBitrate), 48000,
        [](const CodecInst& c) -> std::unique_ptr<IAudioEncoder> {
            const std::size_t frames = Frames(c, 48000);
            if (frames != 1 && frames != 2 && frames != 4 && frames != 6) {
                return nullptr;  // opus frames are 10, 20, 40 or 60 ms
            }
            auto e = std::make_unique<OpusAudioEncoder>(c.pltype, frames, c.rate);
            return e->Valid() ? std::move(e) : nullptr;
        },
        []() -> std::unique_ptr<IAudioDecoder> {
            auto d = std::make_unique<OpusAudioDecoder>();
            return d->Valid() ? std::move(d) : nullptr;
        }));
    r.Add(Speech(
        Inst(9, "G722", 16000, 320, 1, 64000), 8000,
        [](const CodecInst& c) {
            return std::make_unique<G722Encoder>(c.pltype, Frames(c, 16000));
        },
        [] { return std::make_unique<G722Decoder>(); }));
    r.Add(Speech(
        Inst(0, "PCMU", 8000, 160, 1, 64000), 8000,
        [](const CodecInst& c) {
            return std::make_unique<G711Encoder>(G711Law::kUlaw, c.pltype, Frames(c, 8000));
        },
        [] { return std::make_unique<G711Decoder>(G711Law::kUlaw); }));
    r.Add(Speech(
        Inst(8, "PCMA", 8000, 160, 1, 64000), 8000,
        [](const CodecInst& c) {
            return std::make_unique<G711Encoder>(G711Law::kAlaw, c.pltype, Frames(c, 8000));
        },
        [] { return std::make_unique<G711Decoder>(G711Law::kAlaw); }));
    r.Add(Format(Inst(13, "CN", 8000, 240, 1, 0), CodecEntry::Kind::kComfortNoise));
    r.Add(Format(Inst(98, "CN", 16000, 480, 1, 0), CodecEntry::Kind::kComfortNoise));
    r.Add(Format(Inst(99, "CN", 32000, 960, 1, 0), CodecEntry::Kind::kComfortNoise));
    r.Add(Format(Inst(106, "telephone-event", kTelephoneEventClockHz, 240, 1, 0),
                 CodecEntry::Kind::kTelephoneEvent));
}

}  // namespace voe
