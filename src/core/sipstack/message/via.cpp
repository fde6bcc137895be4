#include "sipstack/message/via.h"

#include "sipstack/message/hostport.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

std::string_view TakeSlashed(ParseBuffer& pb, std::string_view what) {
    pb.skipWhitespace();
    pb.expect('/');
    pb.skipWhitespace();
    return pb.takeToken(what);
}

}  // namespace

Via::Via(std::string_view text) { parse(text); }

void Via::parse(std::string_view text) {
    mSentPort = 0;
    clearParameters();
    ParseBuffer pb(text, "Via");
    pb.skipWhitespace();
    mProtocolName = pb.takeToken("protocol name");
    mProtocolVersion = TakeSlashed(pb, "protocol version");
    mTransport = TakeSlashed(pb, "transport");
    pb.skipWhitespace();
    mSentHost = hostport::TakeHost(pb);
    pb.skipWhitespace();
    if (pb.skipIf(':')) {
        pb.skipWhitespace();
        mSentPort = hostport::TakePort(pb);
    }
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text in Via");
    }
}

void Via::encode(std::string& out) const {
    out.append(mProtocolName).append(1, '/').append(mProtocolVersion).append(1, '/');
    out.append(mTransport).append(1, ' ').append(mSentHost);
    if (mSentPort != 0) {
        out += ':';
        hostport::AppendPort(out, mSentPort);
    }
    encodeParameters(out, Syntax::Header);
}

}  // namespace sip
