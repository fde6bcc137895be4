// What of a peer's SDP the media may use: bounds, ports, payload types and addresses.
#include "engine/media/remotesdpcheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sipstack/message/contents.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {
namespace {

std::unique_ptr<sip::SdpContents> SdpBody(const std::string& text) {
    auto contents = sip::Contents::createContents(sip::Mime("application", "sdp"), text);
    return std::unique_ptr<sip::SdpContents>(dynamic_cast<sip::SdpContents*>(contents.release()));
}

std::string Sdp(const std::string& connection, const std::string& media) {
    return "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\n" + connection + "t=0 0\r\n" + media;
}

struct CheckCase {
    const char* name;
    std::string text;
    std::optional<bool> ipv6;
    bool usable;
};

TEST(CheckRemoteSdp, RefusesWhatTheMediaCannotUse) {
    std::string manyMedia;
    for (int i = 0; i < 17; ++i) manyMedia += "m=audio 0 RTP/AVP 0\r\n";
    std::string manyFormats = "m=audio 4000 RTP/AVP";
    for (int i = 0; i < 65; ++i) manyFormats += " 0";
    const std::string v4 = "c=IN IP4 192.0.2.9\r\n";
    const CheckCase cases[] = {
        {"plain", Sdp(v4, "m=audio 4000 RTP/AVP 0 8\r\n"), false, true},
        {"medium connection", Sdp("", "m=audio 4000 RTP/AVP 0\r\nc=IN IP6 ::1\r\n"), true, true},
        {"no connection", Sdp("", "m=audio 4000 RTP/AVP 0\r\n"), std::nullopt, true},
        {"refused audio is not looked at",
         Sdp("c=IN IP4 host.example\r\n", "m=audio 0 RTP/AVP x\r\n"), false, true},
        {"other media are not looked at", Sdp(v4, "m=video 5 RTP/AVP x\r\nm=audio 4 RTP/AVP 0\r\n"),
         false, true},
        {"host name", Sdp("c=IN IP4 host.example\r\n", "m=audio 4000 RTP/AVP 0\r\n"), false, false},
        {"wrong family", Sdp(v4, "m=audio 4000 RTP/AVP 0\r\n"), true, false},
        {"port without RTCP", Sdp(v4, "m=audio 65535 RTP/AVP 0\r\n"), false, false},
        {"format no number", Sdp(v4, "m=audio 4000 RTP/AVP 0 pcmu\r\n"), false, false},
        {"payload type 128", Sdp(v4, "m=audio 4000 RTP/AVP 128\r\n"), false, false},
        {"zero clock rate", Sdp(v4, "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 opus/0\r\n"), false,
         false},
        {"too many media", Sdp(v4, manyMedia), false, false},
        {"too many formats", Sdp(v4, manyFormats + "\r\n"), false, false},
        {"malformed", "v=0\r\nm=audio four RTP/AVP 0\r\n", false, false},
        {"unspecified address is a hold", Sdp("c=IN IP4 0.0.0.0\r\n", "m=audio 4 RTP/AVP 0\r\n"),
         false, true},
        {"IPv4 multicast", Sdp("c=IN IP4 224.0.0.1\r\n", "m=audio 4000 RTP/AVP 0\r\n"), false,
         false},
        {"IPv4 multicast with TTL", Sdp("c=IN IP4 239.255.1.2/127\r\n", "m=audio 4 RTP/AVP 0\r\n"),
         false, false},
        {"limited broadcast", Sdp("c=IN IP4 255.255.255.255\r\n", "m=audio 4 RTP/AVP 0\r\n"), false,
         false},
        {"IPv6 multicast", Sdp("c=IN IP6 ff02::1\r\n", "m=audio 4000 RTP/AVP 0\r\n"), true, false},
        {"IPv4-mapped multicast", Sdp("c=IN IP6 ::ffff:224.0.0.251\r\n", "m=audio 4 RTP/AVP 0\r\n"),
         true, false},
        {"medium multicast over session unicast",
         Sdp(v4, "m=audio 4000 RTP/AVP 0\r\nc=IN IP4 232.1.1.1\r\n"), false, false},
        {"last unicast below multicast",
         Sdp(v4, "m=audio 4000 RTP/AVP 0\r\nc=IN IP4 223.255.255.255\r\n"), false, true},
    };
    for (const auto& c : cases) {
        const auto body = SdpBody(c.text);
        const auto problem = CheckRemoteSdp(*body, c.ipv6);
        EXPECT_EQ(!problem.has_value(), c.usable) << c.name << ": " << problem.value_or("usable");
    }
}

TEST(CheckRemoteSdp, MediaGoOnlyToASpecifiedAddress) {
    for (const char* address : {"192.0.2.9", "127.0.0.1", "::1", "2001:db8::9"}) {
        EXPECT_TRUE(IsSendableAddress(address)) << address;
    }
    for (const char* address : {"", "0.0.0.0", "::", "host.example", "224.0.0.1", "239.1.2.3",
                                "255.255.255.255", "ff0e::1", "::ffff:239.0.0.1"}) {
        EXPECT_FALSE(IsSendableAddress(address)) << address;
    }
}

}  // namespace
}  // namespace mdl
