#pragma once

#include <string>

namespace sip {

// One payload format of an SDP media description as the rtpmap and fmtp attributes describe
// it (RFC 4566 6, RFC 3551 for static payload types): name, clock rate, payload type, format
// parameters and encoding parameters (the channel count). Known as SdpContents::Session::Codec.
// A value type.
class SdpCodec {
public:
    SdpCodec() = default;
    SdpCodec(const std::string& name, unsigned long rate, int payloadType = -1,
             const std::string& parameters = {}, const std::string& encodingParameters = {});

    const std::string& getName() const { return mName; }
    int getRate() const { return static_cast<int>(mRate); }
    int payloadType() const { return mPayloadType; }
    int& payloadType() { return mPayloadType; }
    const std::string& parameters() const { return mParameters; }
    std::string& parameters() { return mParameters; }
    const std::string& encodingParameters() const { return mEncodingParameters; }
    std::string& encodingParameters() { return mEncodingParameters; }

    // The codec of a static payload type without rtpmap (RFC 3551 table 4), or an empty codec.
    static SdpCodec fromStaticPayloadType(int payloadType);

    // Names equal without case, equal rates, equal channel counts ("" counts as "1"); format
    // parameters and payload types do not take part.
    bool operator==(const SdpCodec& other) const;

private:
    std::string mName;
    unsigned long mRate = 0;
    int mPayloadType = -1;
    std::string mParameters;
    std::string mEncodingParameters;
};

}  // namespace sip
