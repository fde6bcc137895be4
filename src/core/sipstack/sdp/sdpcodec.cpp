#include "sipstack/sdp/sdpcodec.h"

#include <array>

#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

struct StaticType {
    int payloadType;
    const char* name;
    unsigned long rate;
    const char* channels;
};

// RFC 3551 table 4 (audio).
const std::array<StaticType, 17> kStaticTypes = {{
    {0, "PCMU", 8000, ""},
    {3, "GSM", 8000, ""},
    {4, "G723", 8000, ""},
    {5, "DVI4", 8000, ""},
    {6, "DVI4", 16000, ""},
    {7, "LPC", 8000, ""},
    {8, "PCMA", 8000, ""},
    {9, "G722", 8000, ""},
    {10, "L16", 44100, "2"},
    {11, "L16", 44100, ""},
    {12, "QCELP", 8000, ""},
    {13, "CN", 8000, ""},
    {14, "MPA", 90000, ""},
    {15, "G728", 8000, ""},
    {16, "DVI4", 11025, ""},
    {17, "DVI4", 22050, ""},
    {18, "G729", 8000, ""},
}};

const std::string& Channels(const std::string& text) {
    static const std::string kOne = "1";
    return text.empty() ? kOne : text;
}

}  // namespace

SdpCodec::SdpCodec(const std::string& name, unsigned long rate, int payloadType,
                   const std::string& parameters, const std::string& encodingParameters)
    : mName(name),
      mRate(rate),
      mPayloadType(payloadType),
      mParameters(parameters),
      mEncodingParameters(encodingParameters) {}

SdpCodec SdpCodec::fromStaticPayloadType(int payloadType) {
    for (const StaticType& type : kStaticTypes) {
        if (type.payloadType == payloadType) {
            return SdpCodec(type.name, type.rate, payloadType, {}, type.channels);
        }
    }
    return SdpCodec();
}

bool SdpCodec::operator==(const SdpCodec& other) const {
    return chars::IEquals(mName, other.mName) && mRate == other.mRate &&
           Channels(mEncodingParameters) == Channels(other.mEncodingParameters);
}

}  // namespace sip
