#include "codecs/amr/audioencoderamrbase.h"

#include <algorithm>

#include "codecs/amr/amrframe.h"
#include "codecs/amr/amrpayload.h"

namespace voe {

namespace {

// The storage-format header octet and the largest frame after it.
constexpr std::size_t kStorageFrameBytes = 1 + 64;

}  // namespace

AudioEncoderAmrBase::AudioEncoderAmrBase(const AmrVariant& variant, int payloadType)
    : variant_(variant),
      payloadType_(payloadType),
      mode_(variant.HighestMode()),
      targetBitrate_(variant.ModeBitrate(variant.HighestMode())),
      encodeMode_(variant.HighestMode()) {}

std::size_t AudioEncoderAmrBase::MaxEncodedBytes() const {
    return 2 + variant_.FrameOctets(variant_.HighestMode());
}

void AudioEncoderAmrBase::SetMode(int mode) {
    mode_ = mode;
    if (const int bitrate = variant_.ModeBitrate(mode); bitrate != 0) {
        targetBitrate_ = bitrate;
        encodeMode_ = mode;
    }
}

void AudioEncoderAmrBase::OnCodecModeRequest(int cmr) {
    if (cmr >= 0 && cmr <= variant_.HighestMode()) {
        SetMode(cmr);
    }
}

AudioEncoderAmrBase::EncodedInfo AudioEncoderAmrBase::EncodeInternal(std::uint32_t rtp_timestamp,
                                                                     const std::int16_t* audio,
                                                                     std::size_t max_encoded_bytes,
                                                                     std::uint8_t* encoded) {
    const std::size_t blockSamples = variant_.FrameSamples() / kFramesPerPacket;
    if (buffered_ == 0) {
        firstTimestamp_ = rtp_timestamp;
    }
    std::copy_n(audio, blockSamples, speech_buffer_.begin() + static_cast<long>(buffered_));
    buffered_ += blockSamples;
    if (buffered_ < variant_.FrameSamples()) {
        return {};
    }
    EncodedInfo info;
    info.encoded_bytes = EncodeBufferedFrame(max_encoded_bytes, encoded);
    info.encoded_timestamp = firstTimestamp_;
    info.payload_type = payloadType_;
    buffered_ = 0;
    return info;
}

std::size_t AudioEncoderAmrBase::EncodeBufferedFrame(std::size_t maxBytes, std::uint8_t* out) {
    std::array<std::uint8_t, kStorageFrameBytes> storage{};
    const int mode = encodeMode_;
    const int written = EncodeFrame(mode, speech_buffer_.data(), storage.data());
    if (written < 1) {
        return 0;
    }
    AmrFrame frame;
    frame.frameType = (storage[0] >> 3) & 0x0F;
    frame.quality = ((storage[0] >> 2) & 1) != 0;
    frame.modeIndication = mode;
    frame.octets = variant_.FrameOctets(frame.frameType);
    if (frame.octets > static_cast<std::size_t>(written - 1)) {
        return 0;
    }
    std::copy_n(storage.begin() + 1, frame.octets, frame.bits.begin());
    return AmrPayload::Pack(variant_, octetAligned_, AmrPayload::kNoModeRequest, &frame, 1, out,
                            maxBytes);
}

}  // namespace voe
