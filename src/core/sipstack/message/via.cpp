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
    *this = Via();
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
    out += mProtocolName + '/' + mProtocolVersion + '/' + mTransport + ' ' + mSentHost;
    if (mSentPort != 0) {
        out += ':' + std::to_string(mSentPort);
    }
    encodeParameters(out, Syntax::Header);
}

}  // namespace sip
