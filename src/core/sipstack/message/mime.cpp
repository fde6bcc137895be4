#include "sipstack/message/mime.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

void Mime::parse(std::string_view text) {
    *this = Mime();
    ParseBuffer pb(text, "Mime");
    pb.skipWhitespace();
    mType = pb.takeToken("media type");
    pb.skipWhitespace();
    pb.expect('/');
    pb.skipWhitespace();
    mSubType = pb.takeToken("media subtype");
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after media type");
    }
}

void Mime::encode(std::string& out) const {
    out += mType;
    out += '/';
    out += mSubType;
    encodeParameters(out, Syntax::Header);
}

std::string Mime::toString() const {
    std::string out;
    encode(out);
    return out;
}

bool Mime::operator==(const Mime& other) const {
    return chars::IEquals(mType, other.mType) && chars::IEquals(mSubType, other.mSubType);
}

bool Mime::operator<(const Mime& other) const {
    const std::string mine = chars::ToLower(mType) + '/' + chars::ToLower(mSubType);
    return mine < chars::ToLower(other.mType) + '/' + chars::ToLower(other.mSubType);
}

}  // namespace sip
