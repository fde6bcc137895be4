#include "voiceengine/opuscodec.h"

#include <opus/opus.h>

namespace voe {
namespace {
constexpr int kRate = 48000;
constexpr int kMaxFrameSamples = kRate / 1000 * 120;
}  // namespace

OpusAudioEncoder::OpusAudioEncoder(int payloadType, std::size_t framesPerPacket, int bitrate)
    : BufferedEncoder(kRate, kRate, payloadType, framesPerPacket,
                      bitrate > 0 ? bitrate : kDefaultBitrate),
      encoder_(nullptr) {
    int err = 0;
    encoder_ = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
    if (encoder_ == nullptr) {
        return;
    }
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(GetTargetBitrate()));
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(kComplexity));
    opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
}

OpusAudioEncoder::~OpusAudioEncoder() { opus_encoder_destroy(encoder_); }

void OpusAudioEncoder::Reset() {
    BufferedEncoder::Reset();
    if (encoder_ != nullptr) {
        opus_encoder_ctl(encoder_, OPUS_RESET_STATE);
    }
}

void OpusAudioEncoder::SetTargetBitrate(int bps) {
    if (encoder_ != nullptr && bps >= 6000 && bps <= 510000) {
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bps));
        SetBitrate(bps);
    }
}

bool OpusAudioEncoder::SetDtx(bool enable) {
    return encoder_ != nullptr &&
           opus_encoder_ctl(encoder_, OPUS_SET_DTX(enable ? 1 : 0)) == OPUS_OK;
}

bool OpusAudioEncoder::SetFec(bool enable) {
    return encoder_ != nullptr &&
           opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(enable ? 1 : 0)) == OPUS_OK;
}

void OpusAudioEncoder::SetProjectedPacketLossRate(double fraction) {
    if (encoder_ != nullptr) {
        opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(static_cast<int>(fraction * 100)));
    }
}

std::size_t OpusAudioEncoder::EncodePacket(const std::int16_t* samples, std::size_t count,
                                           std::size_t maxBytes, std::uint8_t* out) {
    if (encoder_ == nullptr) {
        return 0;
    }
    const int n = opus_encode(encoder_, samples, static_cast<int>(count), out,
                              static_cast<opus_int32>(maxBytes));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

OpusAudioDecoder::OpusAudioDecoder() : decoder_(nullptr) {
    int err = 0;
    decoder_ = opus_decoder_create(kRate, 1, &err);
}

OpusAudioDecoder::~OpusAudioDecoder() { opus_decoder_destroy(decoder_); }

void OpusAudioDecoder::Reset() {
    if (decoder_ != nullptr) {
        opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
    }
}

int OpusAudioDecoder::PacketDuration(const std::uint8_t* encoded, std::size_t len) const {
    const int n = opus_packet_get_nb_samples(encoded, static_cast<opus_int32>(len), kRate);
    return n > kMaxFrameSamples ? -1 : n;
}

std::size_t OpusAudioDecoder::DecodePlc(std::size_t numFrames, std::int16_t* decoded) {
    if (decoder_ == nullptr) {
        return 0;
    }
    const int n = opus_decode(decoder_, nullptr, 0, decoded, static_cast<int>(numFrames * 480), 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

int OpusAudioDecoder::DecodeInternal(const std::uint8_t* encoded, std::size_t len, int,
                                     std::int16_t* decoded, SpeechType* speechType) {
    *speechType = kSpeech;
    if (decoder_ == nullptr) {
        return -1;
    }
    return opus_decode(decoder_, encoded, static_cast<opus_int32>(len), decoded, kMaxFrameSamples,
                       0);
}

}  // namespace voe
