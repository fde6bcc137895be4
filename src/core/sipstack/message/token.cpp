#include "sipstack/message/token.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {

Token::Token(std::string_view text) { parse(text); }

void Token::parse(std::string_view text) {
    *this = Token();
    ParseBuffer pb(text, "Token");
    pb.skipWhitespace();
    mValue = pb.takeToken("token");
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after token");
    }
}

void Token::encode(std::string& out) const {
    out += mValue;
    encodeParameters(out, Syntax::Header);
}

}  // namespace sip
