// SRTP sessions against known answers: packets protected with fixed keys must come out byte for
// byte as the SRTP library's reference primitives make them (any other peer reads them so), and
// go back to the clear packet; a changed byte fails authentication.
#include "engine/media/srtpsession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdl {
namespace {

using Bytes = std::vector<unsigned char>;

std::string Key() {
    std::string key(SrtpSession::kKeyMaterialLength, '\0');
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(0xA0 + i);
    return key;
}

// Version 2, payload type 111, sequence 0x1234, timestamp 0x00010203, SSRC 0xDEADBEEF and a
// payload of 20 bytes.
Bytes KnownRtp() {
    Bytes packet = {0x80, 0x6f, 0x12, 0x34, 0x00, 0x01, 0x02, 0x03, 0xde, 0xad, 0xbe, 0xef};
    for (int i = 0; i < 20; ++i) packet.push_back(static_cast<unsigned char>(i * 3));
    return packet;
}

// A sender report of SSRC 0xDEADBEEF with 20 bytes of sender information.
Bytes KnownRtcp() {
    Bytes packet = {0x80, 0xc8, 0x00, 0x06, 0xde, 0xad, 0xbe, 0xef};
    for (int i = 0; i < 20; ++i) packet.push_back(static_cast<unsigned char>(0x40 + i));
    return packet;
}

const Bytes kRtpPayload = {0xdc, 0xc0, 0xe4, 0xc4, 0x41, 0x71, 0xa8, 0xe7, 0x38, 0x9c,
                           0xcb, 0x47, 0x76, 0x5a, 0x84, 0x8b, 0x65, 0xa4, 0x51, 0xba};

Bytes Protected(Bytes header, const Bytes& rest) {
    header.insert(header.end(), rest.begin(), rest.end());
    return header;
}

// The two ends of one stream, keyed alike.
struct Ends {
    SrtpSession sender;
    SrtpSession receiver;

    bool Start(const std::string& suite) {
        return sender.Initialize(suite, Key(), ISrtpSession::Direction::kOutbound) &&
               receiver.Initialize(suite, Key(), ISrtpSession::Direction::kInbound);
    }
};

struct Case {
    const char* what;
    const char* suite;
    bool rtcp;
    Bytes clear;
    Bytes protectedPacket;
};

TEST(SrtpSessionTest, ProtectsAsTheReferenceAndUnprotectsBack) {
    const Bytes rtp = KnownRtp();
    const Bytes rtpHeader(rtp.begin(), rtp.begin() + 12);
    const Case cases[] = {
        {"RTP, 80-bit tag", "AES_CM_128_HMAC_SHA1_80", false, rtp,
         Protected(rtpHeader, Protected(kRtpPayload, {0x97, 0xef, 0x56, 0xd0, 0xba, 0x9c, 0x79,
                                                      0x81, 0xb6, 0xa2}))},
        {"RTP, 32-bit tag", "AES_CM_128_HMAC_SHA1_32", false, rtp,
         Protected(rtpHeader, Protected(kRtpPayload, {0x97, 0xef, 0x56, 0xd0}))},
        {"RTCP, index and 80-bit tag",
         "AES_CM_128_HMAC_SHA1_80",
         true,
         KnownRtcp(),
         {0x80, 0xc8, 0x00, 0x06, 0xde, 0xad, 0xbe, 0xef, 0x5a, 0xed, 0x9c, 0x93, 0x7f, 0x5a,
          0xdf, 0x8f, 0xb1, 0x82, 0x1c, 0x27, 0x57, 0x7e, 0xa8, 0x52, 0x20, 0xf9, 0xfe, 0x25,
          0x80, 0x00, 0x00, 0x01, 0xd8, 0x3a, 0xe8, 0xbe, 0x3f, 0xd8, 0x6d, 0x68, 0x62, 0x0a}},
    };
    for (const Case& c : cases) {
        Ends ends;
        ASSERT_TRUE(ends.Start(c.suite)) << c.what;

        Bytes packet = c.clear;
        packet.resize(packet.size() + 16);
        int length = static_cast<int>(c.clear.size());
        ASSERT_EQ(ends.sender.Protect(packet.data(), &length, c.rtcp), 0) << c.what;
        EXPECT_EQ(Bytes(packet.begin(), packet.begin() + length), c.protectedPacket) << c.what;

        Bytes tampered = c.protectedPacket;
        tampered[14] ^= 0x01;
        int tamperedLength = static_cast<int>(tampered.size());
        EXPECT_NE(ends.receiver.Unprotect(tampered.data(), &tamperedLength, c.rtcp), 0) << c.what;

        Bytes received = c.protectedPacket;
        int receivedLength = static_cast<int>(received.size());
        ASSERT_EQ(ends.receiver.Unprotect(received.data(), &receivedLength, c.rtcp), 0) << c.what;
        EXPECT_EQ(Bytes(received.begin(), received.begin() + receivedLength), c.clear) << c.what;
    }
}

// The `index`th packet of a stream: RTP of 20, 100 and 160 payload bytes (sequence and
// timestamp going on as a 20 ms stream's do), or sender reports with their bytes moved on.
Bytes StreamPacket(int index, bool rtcp) {
    Bytes packet;
    if (rtcp) {
        packet = {0x80, 0xc8, 0x00, 0x06, 0xde, 0xad, 0xbe, 0xef};
        for (int i = 0; i < 20; ++i) packet.push_back(static_cast<unsigned char>(0x40 + i + index));
        return packet;
    }
    const unsigned sequence = 0x1234 + index;
    const unsigned timestamp = 0x00010203 + 960 * index;
    packet = {0x80,
              0x6f,
              static_cast<unsigned char>(sequence >> 8),
              static_cast<unsigned char>(sequence),
              static_cast<unsigned char>(timestamp >> 24),
              static_cast<unsigned char>(timestamp >> 16),
              static_cast<unsigned char>(timestamp >> 8),
              static_cast<unsigned char>(timestamp),
              0xde,
              0xad,
              0xbe,
              0xef};
    const int payload[] = {20, 100, 160};
    for (int i = 0; i < payload[index]; ++i) {
        packet.push_back(static_cast<unsigned char>(i * 3 + index));
    }
    return packet;
}

struct StreamCase {
    const char* what;
    const char* suite;
    bool rtcp;
    Bytes tags[3];  // each packet's authentication tag, as the reference makes them
};

// One session protects packet after packet: each must be authenticated afresh under the same
// keys, whatever the packet before it left behind.
TEST(SrtpSessionTest, ProtectsEveryPacketOfAStreamAsTheReference) {
    const StreamCase cases[] = {
        {"RTP, 80-bit tag",
         "AES_CM_128_HMAC_SHA1_80",
         false,
         {{0x97, 0xef, 0x56, 0xd0, 0xba, 0x9c, 0x79, 0x81, 0xb6, 0xa2},
          {0x72, 0x3b, 0x66, 0xdd, 0x55, 0xd2, 0x70, 0xed, 0xd9, 0x6c},
          {0x33, 0xf8, 0x3d, 0x5f, 0x70, 0x11, 0x66, 0x53, 0x39, 0x73}}},
        {"RTP, 32-bit tag",
         "AES_CM_128_HMAC_SHA1_32",
         false,
         {{0x97, 0xef, 0x56, 0xd0}, {0x72, 0x3b, 0x66, 0xdd}, {0x33, 0xf8, 0x3d, 0x5f}}},
        {"RTCP",
         "AES_CM_128_HMAC_SHA1_80",
         true,
         {{0xd8, 0x3a, 0xe8, 0xbe, 0x3f, 0xd8, 0x6d, 0x68, 0x62, 0x0a},
          {0x09, 0x05, 0x82, 0x6d, 0xc5, 0xd0, 0xd0, 0x07, 0xce, 0xd8},
          {0xff, 0x97, 0xaf, 0x2b, 0xda, 0x3a, 0xcb, 0x33, 0xf9, 0x86}}},
    };
    for (const StreamCase& c : cases) {
        Ends ends;
        ASSERT_TRUE(ends.Start(c.suite)) << c.what;
        for (int index = 0; index < 3; ++index) {
            const Bytes clear = StreamPacket(index, c.rtcp);
            Bytes packet = clear;
            packet.resize(packet.size() + 16);
            int length = static_cast<int>(clear.size());
            ASSERT_EQ(ends.sender.Protect(packet.data(), &length, c.rtcp), 0)
                << c.what << " " << index;
            const Bytes& tag = c.tags[index];
            ASSERT_GE(static_cast<std::size_t>(length), tag.size());
            EXPECT_EQ(Bytes(packet.begin() + length - static_cast<int>(tag.size()),
                            packet.begin() + length),
                      tag)
                << c.what << " " << index;

            ASSERT_EQ(ends.receiver.Unprotect(packet.data(), &length, c.rtcp), 0)
                << c.what << " " << index;
            EXPECT_EQ(Bytes(packet.begin(), packet.begin() + length), clear)
                << c.what << " " << index;
        }
    }
}

}  // namespace
}  // namespace mdl
