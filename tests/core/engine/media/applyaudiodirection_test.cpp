// The direction attribute a local body gets from the call's direction and the peer's body
// (RFC 3264 6.1), and the refusal of every medium that is not audio.
#include "engine/media/applyaudiodirection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/media/rtpdirection.h"
#include "sipstack/message/contents.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {
namespace {

std::unique_ptr<sip::SdpContents> Body(const std::string& audioAttributes) {
    auto contents = sip::Contents::createContents(
        sip::Mime("application", "sdp"),
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0\r\n" +
            audioAttributes + "m=video 4002 RTP/AVP 31\r\n");
    return std::unique_ptr<sip::SdpContents>(dynamic_cast<sip::SdpContents*>(contents.release()));
}

struct DirectionCase {
    int direction;
    const char* remote;  // the peer's audio attribute; nullptr: no peer body
    const char* expected;
};

TEST(ApplyAudioDirection, TheCallsDirectionNarrowedByThePeer) {
    const DirectionCase cases[] = {
        {kRtpSendRecv, nullptr, "sendrecv"},
        {kRtpSendOnly, nullptr, "sendonly"},
        {kRtpRecvOnly, nullptr, "recvonly"},
        {kRtpInactive, nullptr, "inactive"},
        {7, nullptr, "inactive"},
        {kRtpSendRecv, "sendonly", "recvonly"},
        {kRtpSendRecv, "recvonly", "sendonly"},
        {kRtpSendRecv, "inactive", "inactive"},
        {kRtpSendRecv, "", "sendrecv"},
        {kRtpSendOnly, "sendonly", "inactive"},
        {kRtpRecvOnly, "sendrecv", "recvonly"},
        {kRtpInactive, "sendrecv", "inactive"},
    };
    for (const auto& c : cases) {
        auto body = Body("a=sendrecv\r\na=recvonly\r\n");
        std::unique_ptr<sip::SdpContents> remote;
        if (c.remote != nullptr) {
            remote = Body(*c.remote ? std::string("a=") + c.remote + "\r\n" : "");
        }
        ApplyAudioDirection(*body, c.direction, remote.get());
        const auto& audio = body->session().media().front();
        int attributes = 0;
        for (const char* name : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
            attributes += audio.exists(name) ? 1 : 0;
        }
        EXPECT_EQ(attributes, 1) << c.direction << " " << (c.remote ? c.remote : "-");
        EXPECT_TRUE(audio.exists(c.expected))
            << c.direction << " " << (c.remote ? c.remote : "-") << " wants " << c.expected;
        EXPECT_EQ(body->session().media().back().port(), 0u) << "video is refused";
        EXPECT_NE(body->getBodyData().find("a=" + std::string(c.expected)), std::string::npos)
            << "encoded again";
    }
}

}  // namespace
}  // namespace mdl
