#include "sip_manager/bodies/customsipheaders.h"

#include <gtest/gtest.h>

#include "sip_manager/bodies/dtmfmodeheader.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

TEST(DtmfModeHeaderTest, ReadsTheTwoValuesExactly) {
    const std::pair<const char*, std::pair<bool, int>> cases[] = {
        {"OOB-Supported", {true, 0}},
        {" \tOOB-Required", {true, 1}},
        {"oob-required", {false, 0}},
        {"OOB-Required ", {false, 0}},
        {"", {false, 0}},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(DtmfModeHeader(value).Query(), expected) << value;
    }
}

TEST(DtmfModeHeaderTest, ReadsTheFirstValueOfAMessage) {
    auto msg = sip::SipMessage::make(
        "INFO sip:a@b SIP/2.0\r\nX-Orlisk-DTMF: OOB-Required\r\nx-orlisk-dtmf: OOB-Supported\r\n"
        "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(DtmfModeHeader(*msg).Query(), std::make_pair(true, 1));
    const auto without = sip::SipMessage::make("INFO sip:a@b SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(DtmfModeHeader(*without).Query(), std::make_pair(false, 0));
}

TEST(CustomSipHeadersTest, AreWrittenAsNamed) {
    sip::SipMessage msg;
    msg.header(sip::h_RequestLine) = sip::RequestLine(sip::INVITE, sip::Uri("sip:b@c"));
    msg.header(h_XOrliskSessionId).emplace_back("abc");
    msg.header(h_OrliskAcdSupport).emplace_back("<sip:acd@example.com>");
    sip::Uri target("sip:b@c");
    target.param(p_xCampOn) = "true";
    msg.header(sip::h_RequestLine).uri() = target;
    EXPECT_EQ(msg.encode(),
              "INVITE sip:b@c;x-camp-on=true SIP/2.0\r\nX-Orlisk-Session-Id: abc\r\n"
              "Orlisk-ACD-Support: <sip:acd@example.com>\r\nContent-Length: 0\r\n\r\n");
}

TEST(CustomSipHeadersTest, NoNotifyIntervalIs128TimesT1) { EXPECT_EQ(kNoNotifyIntervalMs, 64000u); }

}  // namespace
}  // namespace mdl
