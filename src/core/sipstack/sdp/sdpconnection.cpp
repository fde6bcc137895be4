#include "sipstack/sdp/sdpconnection.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

void SdpConnection::parse(std::string_view text) {
    *this = SdpConnection();
    ParseBuffer pb(text, "SDP c=");
    mNetType = pb.takeWhile(chars::IsVisible);
    pb.expect(' ');
    mAddrType = pb.takeWhile(chars::IsVisible);
    pb.expect(' ');
    mAddress = pb.takeWhile([](char c) { return chars::IsVisible(c) && c != '/'; });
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
