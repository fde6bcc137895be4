// SDES crypto attributes (RFC 4568): writing fresh keys, reading keys and tags, comparing media,
// strict key decoding and the redaction of keys for logs.
#include "engine/media/sdescrypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "orliskutils/base64.h"
#include "sipstack/sdp/sdpmedium.h"

namespace mdl {
namespace {

const std::string kKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";  // 40 characters

sip::SdpMedium Medium(std::initializer_list<std::string> cryptos) {
    sip::SdpMedium medium("audio", 4000, 0, "RTP/SAVP");
    for (const auto& c : cryptos) medium.addAttribute("crypto", c);
    return medium;
}

TEST(SdesCryptoTest, FreshKeysAreWrittenAsInlineBase64) {
    sip::SdpMedium medium = Medium({});
    std::set<std::string> seen;
    for (int i = 0; i < 2; ++i) {
        const auto material = GenerateRandomKeyMaterial();
        ASSERT_TRUE(material);
        ASSERT_EQ(material->size(), 30u);
        EXPECT_TRUE(seen.insert(*material).second) << "key material repeated";
    }
    AddCryptoAttribute(medium, "1", "AES_CM_128_HMAC_SHA1_80", *seen.begin());
    const auto values = medium.getValues("crypto");
    ASSERT_EQ(values.size(), 1u);
    const std::string& v = values.front();
    ASSERT_EQ(v.size(), std::string("1 AES_CM_128_HMAC_SHA1_80 inline:").size() + 40);
    EXPECT_EQ(v.rfind("1 AES_CM_128_HMAC_SHA1_80 inline:", 0), 0u);
    EXPECT_EQ(DecodeCryptoKey(GetCryptoKey("AES_CM_128_HMAC_SHA1_80", medium)), *seen.begin());
    EXPECT_TRUE(HasInlineCryptoKey(medium));
}

TEST(SdesCryptoTest, KeysAndTagsOfTheSuite) {
    struct Case {
        std::initializer_list<std::string> cryptos;
        const char* suite;
        std::string key;
        std::string tag;
    };
    const Case cases[] = {
        {{"1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey + "|2^20|1:32"},
         "AES_CM_128_HMAC_SHA1_80",
         kKey,
         "1"},
        {{"7 AES_CM_128_HMAC_SHA1_80 inline:" + kKey}, "AES_CM_128_HMAC_SHA1_80", kKey, "7"},
        {{"1 AES_CM_128_HMAC_SHA1_32 inline:abc", "2 AES_CM_128_HMAC_SHA1_80 inline:" + kKey},
         "AES_CM_128_HMAC_SHA1_80",
         kKey,
         "2"},
        {{"1 AES_CM_128_HMAC_SHA1_32 inline:" + kKey}, "AES_CM_128_HMAC_SHA1_80", "", ""},
        {{"3 AES_CM_128_HMAC_SHA1_80 KEYMGT:x"}, "AES_CM_128_HMAC_SHA1_80", "", "3"},
        {{}, "AES_CM_128_HMAC_SHA1_80", "", ""},
    };
    for (const Case& c : cases) {
        const auto medium = Medium(c.cryptos);
        EXPECT_EQ(GetCryptoKey(c.suite, medium), c.key) << c.tag;
        EXPECT_EQ(GetCryptoTag(c.suite, medium), c.tag) << c.key;
    }
}

TEST(SdesCryptoTest, StrictKeyDecoding) {
    EXPECT_EQ(DecodeCryptoKey(kKey), orlisk::Base64Decode(kKey));
    EXPECT_FALSE(DecodeCryptoKey(kKey.substr(0, 39)));
    EXPECT_FALSE(DecodeCryptoKey(kKey + "AAAA"));
    EXPECT_FALSE(DecodeCryptoKey(kKey.substr(0, 38) + "=="));
    EXPECT_FALSE(DecodeCryptoKey(kKey.substr(0, 39) + "!"));
    EXPECT_FALSE(DecodeCryptoKey(""));
}

TEST(SdesCryptoTest, MediaCompareByTheirCryptoValues) {
    const std::string x = "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey;
    const std::string y = "2 AES_CM_128_HMAC_SHA1_32 inline:" + kKey;
    EXPECT_TRUE(CryptoAttributesEqual(Medium({}), Medium({})));
    EXPECT_TRUE(CryptoAttributesEqual(Medium({x, y}), Medium({y, x})));
    EXPECT_FALSE(CryptoAttributesEqual(Medium({x}), Medium({x, y})));
    EXPECT_FALSE(CryptoAttributesEqual(Medium({x}), Medium({})));
    EXPECT_FALSE(HasCryptoAttribute(Medium({})));
    EXPECT_FALSE(HasInlineCryptoKey(Medium({"1 AES_CM_128_HMAC_SHA1_80 KEYMGT:x"})));
}

TEST(SdesCryptoTest, LogsNeverSeeKeys) {
    const std::string sdp =
        "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey +
        "|2^20\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:" + kKey + "==\r\n";
    const std::string redacted = RedactCryptoKeys(sdp);
    EXPECT_EQ(redacted.find(kKey.substr(0, 10)), std::string::npos);
    EXPECT_EQ(redacted,
              "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
              "inline:<redacted>|2^20\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:<redacted>\r\n");
}

}  // namespace
}  // namespace mdl
