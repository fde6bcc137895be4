#include "sipstack/message/requestline.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

RequestLine::RequestLine(MethodTypes method, const Uri& uri)
    : mMethod(getMethodName(method)), mUri(uri) {}

void RequestLine::parse(std::string_view text) {
    ParseBuffer pb(text, "RequestLine");
    mMethod = pb.takeToken("method");
    pb.expect(' ');
    const std::string_view uriText = pb.takeUntil(" ");
    pb.expect(' ');
    if (uriText.empty()) {
        pb.fail("expected Request-URI");
    }
    mUri.parse(uriText);
    mVersion = pb.rest();
    if (!chars::IEquals(mVersion, "SIP/2.0")) {
        pb.fail("unsupported SIP version");
    }
}

void RequestLine::encode(std::string& out) const {
    out += mMethod;
    out += ' ';
    mUri.encode(out);
    out += ' ';
    out += mVersion;
}

}  // namespace sip
