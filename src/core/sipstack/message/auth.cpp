#include "sipstack/message/auth.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

void Auth::parse(std::string_view text) {
    *this = Auth();
    ParseBuffer pb(text, "Auth");
    pb.skipWhitespace();
    // A scheme is a token followed by white space; "name=" starts the parameters directly.
    const std::string_view rest = pb.rest();
    const std::size_t end = rest.find_first_of(" \t=");
    if (end != std::string_view::npos && rest[end] != '=') {
        mScheme = pb.takeToken("auth scheme");
    }
    parseParameters(pb, Syntax::Auth);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text in auth parameters");
    }
}

void Auth::encode(std::string& out) const {
    if (!mScheme.empty()) {
        out += mScheme;
        out += ' ';
    }
    encodeParameters(out, Syntax::Auth);
}

}  // namespace sip
