#include "sipstack/sdp/sdpconnection.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {
namespace {

bool IsConnectionField(char c) { return c > ' ' && c < 127; }

}  // namespace

void SdpConnection::parse(std::string_view text) {
    *this = SdpConnection();
    ParseBuffer pb(text, "SDP c=");
    mNetType = pb.takeWhile(IsConnectionField);
    pb.expect(' ');
    mAddrType = pb.takeWhile(IsConnectionField);
    pb.expect(' ');
    mAddress = pb.takeWhile([](char c) { return IsConnectionField(c) && c != '/'; });
    if (mNetType.empty() || mAddrType.empty() || mAddress.empty()) {
        pb.fail("incomplete connection line");
    }
    // IPv4 multicast: "/ttl[/count]"; IPv6 multicast has no TTL: "/count" (RFC 4566 5.7).
    const bool ip6 = mAddrType == "IP6";
    if (pb.skipIf('/')) {
        (ip6 ? mCount : mTtl) = pb.takeUInt32(ip6 ? "address count" : "TTL");
        if (!ip6 && pb.skipIf('/')) {
            mCount = pb.takeUInt32("address count");
        }
    }
    if (!pb.eof()) {
        pb.fail("unexpected text in connection line");
    }
}

void SdpConnection::encode(std::string& out) const {
    out += "c=" + mNetType + ' ' + mAddrType + ' ' + mAddress;
    if (mTtl != 0) {
        out += '/' + std::to_string(mTtl);
    }
    if (mCount != 0) {
        out += '/' + std::to_string(mCount);
    }
    out += "\r\n";
}

}  // namespace sip
