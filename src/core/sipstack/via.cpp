#include "sipstack/via.h"

#include "sipstack/parsebuffer.h"
#include "sipstack/sipchars.h"

namespace sip {
namespace {

bool IsHostChar(char c) { return chars::IsAlnum(c) || c == '-' || c == '.' || c == '_'; }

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
  if (pb.peek() == '[') {
    mSentHost = pb.takeUntil("]");
    pb.expect(']');
    mSentHost += ']';
  } else {
    mSentHost = pb.takeWhile(IsHostChar);
  }
  if (mSentHost.empty()) {
    pb.fail("expected sent-by host");
  }
  pb.skipWhitespace();
  if (pb.skipIf(':')) {
    pb.skipWhitespace();
    const std::size_t start = pb.position();
    const std::uint32_t port = pb.takeUInt32("port");
    if (port == 0 || port > 65535) {
      pb.failAt(start, "port out of range");
    }
    mSentPort = static_cast<int>(port);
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
