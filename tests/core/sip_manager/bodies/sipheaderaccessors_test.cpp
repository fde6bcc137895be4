#include "sip_manager/bodies/sipheaderaccessors.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sip_manager/bodies/diversionheader.h"
#include "sip_manager/bodies/lazynameaddr.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

TEST(DiversionHeaderTest, ReadsItsParameters) {
    auto msg = sip::SipMessage::make(
        "INVITE sip:a@b SIP/2.0\r\n"
        "Diversion: <sip:carol@chicago.com>;reason=user-busy;counter=2;limit= 5;privacy=full;"
        "screen=no, <sip:dave@denver.com>;counter=\"\"\r\nContent-Length: 0\r\n\r\n");
    const auto& values = std::as_const(*msg).header(sip::h_Diversions);
    ASSERT_EQ(values.size(), 2u);
    const DiversionHeader first(values[0]);
    EXPECT_EQ(first.GetCounter(), 2);
    EXPECT_EQ(first.GetLimit(), 5);
    EXPECT_EQ(first.GetPrivacy(), "full");
    EXPECT_EQ(first.GetScreen(), "no");
    EXPECT_EQ(first.GetReason(), "user-busy");
    const DiversionHeader second(values[1]);
    EXPECT_EQ(second.GetCounter(), 0);
    EXPECT_EQ(second.GetLimit(), 0);
    EXPECT_EQ(second.GetPrivacy(), "");
    EXPECT_EQ(second.GetReason(), "");
}

TEST(DiversionHeaderTest, ReadsNumbersLeniently) {
    const std::pair<const char*, int> cases[] = {{"<sip:a@b>;counter=7x", 7},
                                                 {"<sip:a@b>;counter=-3", -3},
                                                 {"<sip:a@b>;counter=x", 0},
                                                 {"<sip:a@b>;counter=99999999999", 2147483647}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DiversionHeader(sip::NameAddr(text)).GetCounter(), expected) << text;
    }
}

TEST(HasIntercomParameterTest, IsTrueOnlyForExactlyTrue) {
    const std::pair<const char*, bool> cases[] = {{"sip:a@b;intercom=true", true},
                                                  {"sip:a@b;INTERCOM=true", true},
                                                  {"sip:a@b;intercom=TRUE", false},
                                                  {"sip:a@b;intercom=1", false},
                                                  {"sip:a@b;intercom=trueish", false},
                                                  {"sip:a@b;intercom", false},
                                                  {"sip:a@b", false}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(HasIntercomParameter(sip::Uri(text)), expected) << text;
    }
}

TEST(LazyNameAddrTest, ParsesOnceAfterLeadingSpace) {
    LazyNameAddr lazy(sip::StringCategory("   <sip:acd@example.com;user=phone>"));
    const sip::NameAddr& first = lazy.Get();
    EXPECT_EQ(first.uri().user(), "acd");
    EXPECT_EQ(&lazy.Get(), &first);
}

TEST(LazyNameAddrTest, AFailedParseThrowsEachTime) {
    LazyNameAddr lazy(sip::StringCategory("\"unterminated <sip:a@b>"));
    EXPECT_THROW(lazy.Get(), sip::ParseException);
    EXPECT_THROW(lazy.Get(), sip::ParseException);
}

TEST(WriteDataWideTest, WidensEachByte) {
    std::wostringstream out;
    WriteDataWide(out, std::string("sip:\xE9@b"));
    EXPECT_EQ(out.str(), std::wstring(L"sip:\u00E9@b"));
}

}  // namespace
}  // namespace mdl
