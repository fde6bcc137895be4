/*
 * Fixes the stored form of a setting: the text becomes UTF-8, is run through RC4 under the given
 * key and is written as base64 in a wide string. Decoding reverses those steps and is lenient, so
 * white space or damaged input yields some text instead of an exception. EncodeBase64Bytes is
 * tested apart, since it takes characters as raw bytes and not as UTF-8.
 */
#include "orliskutils/storedsetting.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

TEST(StoredSetting, DefaultKeyIsFourteenHexDigits) {
    EXPECT_EQ(kDefaultSettingsScramblerKey.size(), 14u);
    EXPECT_EQ(kDefaultSettingsScramblerKey.find_first_not_of("0123456789abcdefABCDEF"),
              std::string_view::npos);
}

TEST(StoredSetting, RoundTripsAnyText) {
    const std::wstring values[] = {
        L"",
        L"secret",
        L"p\u00e4ssw\u00f6rd \u20ac",
        L"\U0001F600 call \U0001F4DE",
        std::wstring(1000, L'x'),
    };
    for (const auto& value : values) {
        const std::wstring stored = EncodeStoredSetting(kDefaultSettingsScramblerKey, value);
        EXPECT_EQ(stored.find_first_not_of(
                      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::wstring::npos);
        EXPECT_EQ(DecodeStoredSetting(kDefaultSettingsScramblerKey, stored), value) << value.size();
    }
}

TEST(StoredSetting, StoredFormIsRc4OfUtf8InBase64) {
    // RC4 of "Plaintext" under "Key" is bb f3 16 e8 d9 40 af 0a d3.
    EXPECT_EQ(EncodeStoredSetting("Key", L"Plaintext"), L"u/MW6NlArwrT");
    // Eight characters become ten UTF-8 bytes, as both umlauts take two, hence 16 base64
    // characters with two of padding.
    EXPECT_EQ(EncodeStoredSetting("3f9a61c0e57b2d", L"p\u00e4ssw\u00f6rd"), L"nYhaHfvJjeaJcQ==");
    EXPECT_EQ(DecodeStoredSetting("Key", L"u/MW6NlArwrT"), L"Plaintext");
}

TEST(StoredSetting, IsDeterministicAndDependsOnTheKey) {
    const std::wstring value = L"hunter2";
    EXPECT_EQ(EncodeStoredSetting("k1", value), EncodeStoredSetting("k1", value));
    EXPECT_NE(EncodeStoredSetting("k1", value), EncodeStoredSetting("k2", value));
    // A wrong key is not reported; it just decodes to different text.
    EXPECT_NE(DecodeStoredSetting("k2", EncodeStoredSetting("k1", value)), value);
}

// Rc4 throws on an empty key, but these functions must return an empty string instead.
TEST(StoredSetting, EmptyKeyGivesEmptyResults) {
    EXPECT_EQ(EncodeStoredSetting("", L"value"), L"");
    EXPECT_EQ(DecodeStoredSetting("", L"u/MW6NlArwrT"), L"");
    EXPECT_EQ(DecodeStoredSetting("Key", L""), L"");
}

TEST(StoredSetting, DecodingSkipsWhiteSpaceInsideTheText) {
    EXPECT_EQ(DecodeStoredSetting("Key", L"u/MW\r\n6NlA rwrT\n"), L"Plaintext");
    // Decoding stops at the padding; otherwise the letters of "trailing" would add bytes to the
    // result.
    EXPECT_EQ(DecodeStoredSetting("Key", L" u/MW6NlArwrT=== trailing"), L"Plaintext");
}

TEST(StoredSetting, DamagedTextDecodesWithoutFailing) {
    // Whatever comes out is text; invalid UTF-8 from the cipher is dropped, not reported.
    EXPECT_NO_THROW(DecodeStoredSetting("Key", L"!!!\u20ac\U0001F600AAAA"));
    // One base64 character carries six bits, too few for a byte.
    EXPECT_NO_THROW(DecodeStoredSetting("Key", L"A"));
}

TEST(EncodeBase64Bytes, UsesTheLowEightBitsOfEachCharacter) {
    EXPECT_EQ(EncodeBase64Bytes(L"\u0141"), L"QQ==");
    EXPECT_EQ(EncodeBase64Bytes(L"foobar"), L"Zm9vYmFy");
    // The bytes fb ff 00 split into the six-bit values 62, 63, 60 and 0, giving "+/8A"; the
    // explicit length keeps the NUL.
    EXPECT_EQ(EncodeBase64Bytes(std::wstring(L"\xfb\xff\0", 3)), L"+/8A");
    EXPECT_EQ(EncodeBase64Bytes(L""), L"");
}

}  // namespace
