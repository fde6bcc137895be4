#include "codecs/amr/amrpayload.h"

#include "codecs/amr/amrvariant.h"

namespace voe {

namespace {

// Bit numbers inside a SID frame (TS 26.101 / 26.201): 35 comfort-noise bits, then STI, then
// the mode indication.
constexpr int kSidStiBit = 35;

class BitWriter {
public:
    BitWriter(std::uint8_t* out, std::size_t maxBytes) : out_(out), maxBits_(maxBytes * 8) {}

    bool Put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (!PutBit((value >> i) & 1U)) {
                return false;
            }
        }
        return true;
    }
    bool PutBit(unsigned bit) {
        if (pos_ >= maxBits_) {
            return false;
        }
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80U >> (pos_ % 8));
        if (pos_ % 8 == 0) {
            out_[pos_ / 8] = 0;
        }
        if (bit != 0) {
            out_[pos_ / 8] |= mask;
        }
        ++pos_;
        return true;
    }
    // Fills the current octet with zero bits.
    bool Align() {
        while (pos_ % 8 != 0) {
            if (!PutBit(0)) {
                return false;
            }
        }
        return true;
    }
    std::size_t Octets() const { return (pos_ + 7) / 8; }

private:
    std::uint8_t* out_;
    std::size_t maxBits_;
    std::size_t pos_ = 0;
};

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t length) : data_(data), bits_(length * 8) {}

    // False when the value would run past the end.
    bool Get(int bits, unsigned& value) {
        if (bits_ - pos_ < static_cast<std::size_t>(bits)) {
            return false;
        }
        value = 0;
        for (int i = 0; i < bits; ++i, ++pos_) {
            value = (value << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1U);
        }
        return true;
    }
    void Align() { pos_ = (pos_ + 7) / 8 * 8; }
    // Copies `bits` bits into `out`, most significant bit first, zero-filling the last octet.
    bool Copy(int bits, std::uint8_t* out) {
        if (bits_ - pos_ < static_cast<std::size_t>(bits)) {
            return false;
        }
        for (int i = 0; i < bits; ++i, ++pos_) {
            if (i % 8 == 0) {
                out[i / 8] = 0;
            }
            if ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1U) {
                out[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8));
            }
        }
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t pos_ = 0;
};

unsigned FrameBit(const AmrFrame& frame, int bit) {
    return (frame.bits[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1U;
}

bool PutFrame(BitWriter& writer, const AmrVariant& variant, const AmrFrame& frame) {
    const int bits = variant.FrameBits(frame.frameType);
    const bool sid = frame.frameType == variant.SidType();
    const int speechBits = sid ? kSidStiBit + 1 : bits;
    for (int i = 0; i < speechBits; ++i) {
        if (!writer.PutBit(FrameBit(frame, i))) {
            return false;
        }
    }
    // A SID frame names the mode this side is sending in (TS 26.101 4.2.3).
    return !sid ||
           writer.Put(static_cast<unsigned>(frame.modeIndication), variant.ModeIndicationBits());
}

}  // namespace

std::size_t AmrPayload::Pack(const AmrVariant& variant, bool octetAligned, int cmr,
                             const AmrFrame* frames, std::size_t count, std::uint8_t* out,
                             std::size_t maxBytes) {
    BitWriter writer(out, maxBytes);
    bool ok = writer.Put(static_cast<unsigned>(cmr), 4);
    if (octetAligned) {
        ok = ok && writer.Put(0, 4);
    }
    for (std::size_t i = 0; ok && i < count; ++i) {
        ok = writer.PutBit(i + 1 < count ? 1 : 0) &&
             writer.Put(static_cast<unsigned>(frames[i].frameType), 4) &&
             writer.PutBit(frames[i].quality ? 1 : 0);
        if (octetAligned) {
            ok = ok && writer.Put(0, 2);
        }
    }
    for (std::size_t i = 0; ok && i < count; ++i) {
        ok = PutFrame(writer, variant, frames[i]) && (!octetAligned || writer.Align());
    }
    return ok ? writer.Octets() : 0;
}

bool AmrPayload::Unpack(const AmrVariant& variant, bool octetAligned, const std::uint8_t* payload,
                        std::size_t length, Unpacked& result) {
    BitReader reader(payload, length);
    unsigned value = 0;
    if (!reader.Get(4, value)) {
        return false;
    }
    result.cmr = static_cast<int>(value);
    if (octetAligned) {
        reader.Align();
    }
    result.count = 0;
    unsigned follows = 1;
    while (follows != 0) {
        if (result.count == kMaxFrames) {
            return false;
        }
        unsigned frameType = 0;
        unsigned quality = 0;
        if (!reader.Get(1, follows) || !reader.Get(4, frameType) || !reader.Get(1, quality)) {
            return false;
        }
        if (octetAligned) {
            reader.Align();
        }
        const int ft = static_cast<int>(frameType);
        if (variant.IsReservedType(ft)) {
            return false;
        }
        AmrFrame& frame = result.frames[result.count++];
        frame = AmrFrame{};
        frame.frameType = ft;
        frame.quality = quality != 0;
        frame.modeIndication = ft < variant.SidType() ? ft : AmrFrame::kNoModeIndication;
    }
    for (std::size_t i = 0; i < result.count; ++i) {
        AmrFrame& frame = result.frames[i];
        const int bits = variant.FrameBits(frame.frameType);
        if (!reader.Copy(bits, frame.bits.data())) {
            return false;
        }
        frame.octets = variant.FrameOctets(frame.frameType);
        if (frame.frameType == variant.SidType()) {
            frame.sti = FrameBit(frame, kSidStiBit) != 0;
            frame.modeIndication = 0;
            for (int b = kSidStiBit + 1; b < bits; ++b) {
                frame.modeIndication =
                    (frame.modeIndication << 1) | static_cast<int>(FrameBit(frame, b));
            }
        }
        if (octetAligned) {
            reader.Align();
        }
    }
    return true;
}

}  // namespace voe
