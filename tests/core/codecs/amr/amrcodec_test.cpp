// Format parameters of AMR and AMR-WB (RFC 4867 8.1): parsing, the acceptance rule, and codec
// descriptions configured from them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "codecs/amr/amrcodec.h"
#include "codecs/amr/amrwbcodec.h"
#include "codecs/amr/audiodecoderamrbase.h"
#include "codecs/amr/audioencoderamrbase.h"
#include "codecs/amr/fmtpparameters.h"

namespace mdl {
namespace {

TEST(FmtpParametersTest, SplitsAtSemicolonsAndBlanks) {
    FmtpParameters parameters;
    ParseFmtpParameters("octet-align=1; mode-set=0,2,5,7;;  max-red=0 a=b=c crc", parameters);
    const FmtpParameters expected = {
        {"octet-align", "1"}, {"mode-set", "0,2,5,7"}, {"max-red", "0"}, {"a", "b"}, {"crc", ""}};
    EXPECT_EQ(parameters, expected);

    parameters.clear();
    ParseFmtpParameters("mode-set=1;mode-set=2", parameters);
    EXPECT_EQ(parameters.at("mode-set"), "2");
}

TEST(FmtpParametersTest, AmrAcceptanceRule) {
    struct Case {
        const char* fmtp;
        bool accepted;
    };
    const Case cases[] = {
        {"", true},
        {"mode-change-capability=2; max-red=0", true},
        {"octet-align=1;mode-set=0,2,4,7;mode-change-period=2;mode-change-neighbor=1", true},
        {"max-red=20", false},
        {"max-red=abc", false},
        {"max-red=-0", false},
        {"robust-sorting=0", false},
        {"crc=0", false},
        {"crc", false},
        {"interleaving=4", false},
        {"channels=2", false},
        {"channels=1", true},
        {"channels=x", false},
        {"CRC=1", true},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAcceptableAmrParameters(c.fmtp), c.accepted) << c.fmtp;
    }
}

TEST(AmrCodecTest, DescriptionsFollowTheFormatParameters) {
    struct Case {
        bool wideband;
        const char* fmtp;
        bool octetAligned;
        int mode;
        int bitrate;
    };
    const Case cases[] = {
        {false, "mode-change-capability=2; max-red=0", false, 7, 12200},
        {true, "mode-change-capability=2; max-red=0", false, 8, 23850},
        {false, "octet-align=1;mode-set=0,2,4,7", true, 7, 12200},
        {false, "octet-align=0", false, 7, 12200},
        {true, "octet-align=2", false, 8, 23850},
        {false, "mode-set=2", false, 2, 5900},
        {true, "mode-set=2", false, 2, 12650},
        {false, "mode-set=0,1,2,3,4,5,6,7", false, 7, 12200},
        {false, "mode-set=,,4,", false, 4, 7400},
        {false, "mode-set=9", false, 9, 12200},  // out of range: kept, rate unchanged
    };
    for (const Case& c : cases) {
        auto codec = c.wideband ? CreateAmrWbCodec(97, c.fmtp) : CreateAmrCodec(96, c.fmtp);
        EXPECT_EQ(codec->GetPayloadType(), c.wideband ? 97 : 96);
        EXPECT_EQ(codec->GetSampleRate(), c.wideband ? 16000 : 8000);
        EXPECT_EQ(codec->GetEncoder()->OctetAligned(), c.octetAligned) << c.fmtp;
        EXPECT_EQ(codec->GetDecoder()->OctetAligned(), c.octetAligned) << c.fmtp;
        EXPECT_EQ(codec->GetEncoder()->Mode(), c.mode) << c.fmtp;
        EXPECT_EQ(codec->GetEncoder()->GetTargetBitrate(), c.bitrate) << c.fmtp;
    }
}

TEST(AmrCodecTest, NonNumericValuesAreRefused) {
    EXPECT_THROW(CreateAmrCodec(96, "octet-align=yes"), std::invalid_argument);
    EXPECT_THROW(CreateAmrWbCodec(96, "mode-set=a,b"), std::invalid_argument);
    EXPECT_THROW(CreateAmrCodec(96, "mode-set=,"), std::invalid_argument);
}

TEST(AmrCodecTest, NarrowbandEncoderHasDtxAndDecoderRequestsReachIt) {
    AmrCodec codec(114);
    // Bandwidth-efficient no-data payload with CMR 3.
    const std::uint8_t payload[] = {0x37, 0xC0};
    std::int16_t out[160];
    voe::IAudioDecoder::SpeechType type{};
    ASSERT_EQ(codec.GetDecoder()->Decode(payload, sizeof payload, 8000, sizeof out, out, &type),
              160);
    EXPECT_EQ(codec.GetEncoder()->Mode(), 3);
}

}  // namespace
}  // namespace mdl
