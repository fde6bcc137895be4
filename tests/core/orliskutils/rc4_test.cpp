/*
 * Checks Rc4 against known outputs, then the two properties callers depend on: one object carries
 * its keystream on from call to call, and a fresh object with the same key undoes the encryption.
 * An empty key must throw from the constructor.
 */
#include "orliskutils/rc4.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orlisk;

namespace {

std::string FromHex(std::string_view hex) {
    std::string bytes;
    // Two digits make one byte; an odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

TEST(Rc4, MatchesPublishedVectors) {
    struct Case {
        std::string key, plaintext, cipherHex;
    };
    // Zero bytes as plaintext leave the keystream itself as output, which the last row compares.
    const Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
        // RFC 6229 section 2, 40-bit key, keystream offsets 0 and 16.
        {FromHex("0102030405"), std::string(32, '\0'),
         "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rc4(c.key).Apply(c.plaintext), FromHex(c.cipherHex)) << c.key;
}

TEST(Rc4, KeystreamContinuesAcrossCalls) {
    Rc4 whole("Key");
    Rc4 pieces("Key");
    // Kept in its own statement because the operands of + may be evaluated in either order, and
    // "Plain" must go first.
    const std::string first = pieces.Apply("Plain");
    EXPECT_EQ(first + pieces.Apply("text"), whole.Apply("Plaintext"));
}

TEST(Rc4, DecryptsWhatItEncrypted) {
    // The explicit length is needed because the data starts with a NUL.
    const std::string data("\x00\xff binary \x80", 11);
    EXPECT_EQ(Rc4("k").Apply(Rc4("k").Apply(data)), data);
}

TEST(Rc4, RefusesAnEmptyKey) { EXPECT_THROW(Rc4(""), std::invalid_argument); }

}  // namespace
