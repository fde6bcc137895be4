#include "orliskutils/base64.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

// RFC 4648 section 10.
const std::pair<std::string, std::string> kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\x00", 3), "+/8A"},
};

TEST(Base64, EncodesTheStandardVectors) {
    for (const auto& [bytes, text] : kVectors) EXPECT_EQ(Base64Encode(bytes), text);
}

TEST(Base64, DecodesTheStandardVectors) {
    for (const auto& [bytes, text] : kVectors) EXPECT_EQ(Base64Decode(text), bytes) << text;
}

TEST(Base64, DecoderSkipsForeignCharactersAndStopsAtPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {" Z m 9 v ", "foo"},
        {"Zg==Zm9v", "f"},   // the first "=" ends the data
        {"Zm9vYg", "foob"},  // padding may be missing
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"},  // a lone final character gives nothing
        {"!!!", ""},
        {std::string("Zm\x00\xff"
                     "9v",
                     6),
         "foo"},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;
}

}  // namespace
