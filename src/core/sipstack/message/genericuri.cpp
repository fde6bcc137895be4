#include "sipstack/message/genericuri.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {

GenericUri::GenericUri(std::string_view text) { parse(text); }

void GenericUri::parse(std::string_view text) {
    *this = GenericUri();
    ParseBuffer pb(text, "GenericUri");
    pb.skipWhitespace();
    pb.expect('<');
    mUri = pb.takeUntil("> \t");
    pb.expect('>');
    if (mUri.empty()) {
        pb.fail("empty URI");
    }
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after URI");
    }
}

void GenericUri::encode(std::string& out) const {
    out += '<';
    out += mUri;
    out += '>';
    encodeParameters(out, Syntax::Header);
}

}  // namespace sip
