#include "sipstack/message/uint32category.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {

void UInt32Category::parse(std::string_view text) {
    *this = UInt32Category();
    ParseBuffer pb(text, "UInt32Category");
    pb.skipWhitespace();
    mValue = pb.takeUInt32("number");
    pb.skipWhitespace();
    if (pb.skipIf('(')) {
        mComment = pb.takeUntil(")");
        pb.expect(')');
    }
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after number");
    }
}

void UInt32Category::encode(std::string& out) const {
    out += std::to_string(mValue);
    if (!mComment.empty()) {
        out += " (" + mComment + ')';
    }
    encodeParameters(out, Syntax::Header);
}

}  // namespace sip
