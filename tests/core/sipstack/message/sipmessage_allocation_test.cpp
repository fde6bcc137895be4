#include <gtest/gtest.h>

#include <cstddef>

#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "support/allocationwatch.h"

namespace sip {
namespace {

// The smallest request glibc takes from its large bins (64-bit): it serves one only after merging
// its fast bins, a pass over every small block freed since, and a message must not set that off
// as it is read, copied or answered.
constexpr std::size_t kLargeBinRequest = 1009;

// An INVITE as a proxy forwards it: many short header lines and a body.
const char kForwardedInvite[] =
    "INVITE sip:alice@192.0.2.10:41532;transport=tls SIP/2.0\r\n"
    "Record-Route: <sip:192.0.2.1;transport=tls;r2=on;lr>\r\n"
    "Record-Route: <sip:192.0.2.1;transport=tcp;r2=on;lr>\r\n"
    "Via: SIP/2.0/TLS 192.0.2.1:5061;branch=z9hG4bKe1c4.5b2\r\n"
    "Via: SIP/2.0/TCP 192.0.2.7:5070;rport=5070;branch=z9hG4bK-1-0\r\n"
    "From: <sip:carol@lab.example>;tag=1\r\n"
    "To: <sip:alice@lab.example>\r\n"
    "Call-ID: 1-4242@192.0.2.7\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:sipp@192.0.2.7:5070;transport=tcp>\r\n"
    "Max-Forwards: 69\r\n"
    "Subject: bench\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS\r\n"
    "Supported: timer, replaces\r\n"
    "User-Agent: caller\r\n"
    "Accept: application/sdp\r\n"
    "Session-Expires: 1800\r\n"
    "Min-SE: 90\r\n"
    "X-Trace: a\r\n"
    "X-Other: b\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 10\r\n"
    "\r\n"
    "v=0\r\no=x\r\n";

TEST(SipMessageAllocationTest, ReadingCopyingAndAnsweringAMessageTakesNoLargeBlock) {
    // The stack's tables of header names are made once, by the first message read.
    SipMessage::make(kForwardedInvite)->validate();
    const testsupport::AllocationWatch watch;
    const auto invite = SipMessage::make(kForwardedInvite);
    invite->validate();
    const SipMessage copy(*invite);
    const auto ringing = Helper::makeResponse(copy, 180);
    ringing->header(h_RecordRoutes) = copy.header(h_RecordRoutes);
    ringing->header(h_Contacts).push_back(NameAddr(Uri("sip:alice@192.0.2.10")));
    ringing->header(h_Allows) = copy.header(h_Allows);
    ringing->header(h_Supporteds) = copy.header(h_Supporteds);
    ringing->header(h_UserAgent).value() = "callee";
    const SipMessage sent(*ringing);
    EXPECT_LT(watch.LargestBytes(), kLargeBinRequest);
}

}  // namespace
}  // namespace sip
