#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codecs/amr/amrvariant.h"
#include "codecs/amr/icodecmoderequestlistener.h"
#include "voiceengine/iaudioencoder.h"

namespace voe {

// The common part of the AMR and AMR-WB encoders: collects two 10 ms blocks into one 20 ms
// frame, has the library encode it, and writes the RFC 4867 payload of that single frame. The
// mode follows the peer's codec mode requests. Used by one engine channel on the engine's send
// thread; OnCodecModeRequest may come from the receive thread, hence the atomic mode.
class AudioEncoderAmrBase : public IAudioEncoder, public ICodecModeRequestListener {
public:
    AudioEncoderAmrBase(const AudioEncoderAmrBase&) = delete;
    AudioEncoderAmrBase& operator=(const AudioEncoderAmrBase&) = delete;

    // One octet-aligned frame of the highest mode: header, table of contents and frame.
    std::size_t MaxEncodedBytes() const override;
    int SampleRateHz() const override { return variant_.SampleRateHz(); }
    std::size_t NumChannels() const override { return 1; }
    int RtpTimestampRateHz() const override { return SampleRateHz(); }
    std::size_t Num10MsFramesInNextPacket() const override { return kFramesPerPacket; }
    std::size_t Max10MsFramesInAPacket() const override { return kFramesPerPacket; }
    int GetTargetBitrate() const override { return targetBitrate_; }

    // Takes 10 ms of audio stamped with the RTP timestamp of its first sample; every second
    // call returns one payload with the timestamp of the first block, the others nothing.
    EncodedInfo EncodeInternal(std::uint32_t rtp_timestamp, const std::int16_t* audio,
                               std::size_t max_encoded_bytes, std::uint8_t* encoded) override;
    // Drops a half-collected frame.
    void Reset() override { buffered_ = 0; }

    // A speech mode also sets the target bit rate and the mode frames are encoded in; any other
    // value is kept as the mode but changes neither (the library is never given it).
    void SetMode(int mode);
    int Mode() const { return mode_; }
    void SetOctetAligned(bool octetAligned) { octetAligned_ = octetAligned; }
    bool OctetAligned() const { return octetAligned_; }

    // A requested speech mode of this codec becomes the mode; anything else is ignored.
    void OnCodecModeRequest(int cmr) override;

protected:
    AudioEncoderAmrBase(const AmrVariant& variant, int payloadType);

    // Encodes one 20 ms frame into `out` in the storage format (RFC 4867 section 5: a header
    // octet, then the frame); returns the octets written, or a negative number on failure.
    virtual int EncodeFrame(int mode, const std::int16_t* samples, std::uint8_t* out) = 0;

private:
    static constexpr std::size_t kFramesPerPacket = 2;

    std::size_t EncodeBufferedFrame(std::size_t maxBytes, std::uint8_t* out);

    const AmrVariant& variant_;
    const int payloadType_;
    std::atomic<int> mode_;
    std::atomic<int> targetBitrate_;
    std::atomic<int> encodeMode_;
    bool octetAligned_ = false;
    std::array<std::int16_t, AMRWB_FRAME_SIZE_SAMPLES> speech_buffer_{};
    std::size_t buffered_ = 0;
    std::uint32_t firstTimestamp_ = 0;
};

}  // namespace voe
