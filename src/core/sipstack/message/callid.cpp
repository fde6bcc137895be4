#include "sipstack/message/callid.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {
namespace {

// word = 1*(alphanum / "-" / "." / "!" / "%" / "*" / "_" / "+" / "`" / "'" / "~" / "(" / ")" /
// "<" / ">" / ":" / "\" / DQUOTE / "/" / "[" / "]" / "?" / "{" / "}"), plus "@" between words.
bool IsWordChar(char c) { return c > ' ' && c < 127 && c != ';' && c != ','; }

}  // namespace

CallID::CallID(std::string_view text) { parse(text); }

void CallID::parse(std::string_view text) {
    *this = CallID();
    ParseBuffer pb(text, "CallID");
    pb.skipWhitespace();
    mValue = pb.takeWhile(IsWordChar);
    if (mValue.empty()) {
        pb.fail("expected Call-ID");
    }
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text in Call-ID");
    }
}

void CallID::encode(std::string& out) const {
    out += mValue;
    encodeParameters(out, Syntax::Header);
}

}  // namespace sip
