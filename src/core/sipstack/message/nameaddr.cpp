#include "sipstack/message/nameaddr.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

NameAddr::NameAddr(std::string_view text) { parse(text); }

void NameAddr::parse(std::string_view text) {
    // Cleared in place: a value parsed into is most often new, and a new Uri costs more than
    // clearing one.
    mDisplayName.clear();
    mAllContacts = false;
    clearParameters();
    ParseBuffer pb(text, "NameAddr");
    pb.skipWhitespace();
    if (pb.skipIf('*')) {
        mUri = Uri();
        mAllContacts = true;
    } else if (pb.peek() == '"') {
        mDisplayName = pb.takeQuotedString();
        pb.skipWhitespace();
        parseAngled(pb);
    } else if (pb.rest().find('<') != std::string_view::npos) {
        // display-name = *(token LWS): anything else before '<' is malformed (RFC 3261 25.1).
        const std::string_view name = pb.takeUntil("<");
        for (char c : name) {
            if (!chars::IsTokenChar(c) && !chars::IsWs(c)) {
                pb.fail("invalid character in display name");
            }
        }
        mDisplayName = chars::Trim(name);
        parseAngled(pb);
    } else {
        // Bare URI: the header's parameters start at the first ';' (RFC 3261 20.10), so a URI
        // with parameters, headers or commas must be enclosed in angle brackets.
        mUri.parse(chars::Trim(pb.takeUntil(";")));
        if (mUri.hasEmbedded()) {
            pb.fail("URI with headers must be enclosed in <>");
        }
    }
    parseParameters(pb, Syntax::Header);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after name-addr");
    }
}

void NameAddr::parseAngled(ParseBuffer& pb) {
    pb.expect('<');
    const std::string_view uriText = pb.takeUntil(">");
    pb.expect('>');
    mUri.parse(uriText);
}

void NameAddr::encode(std::string& out) const {
    if (mAllContacts) {
        out += '*';
    } else {
        if (!mDisplayName.empty()) {
            out += '"';
            for (char c : mDisplayName) {
                if (c == '"' || c == '\\') {
                    out += '\\';
                }
                out += c;
            }
            out += "\" ";
        }
        out += '<';
        mUri.encode(out);
        out += '>';
    }
    encodeParameters(out, Syntax::Header);
}

std::string NameAddr::toString() const {
    std::string out;
    encode(out);
    return out;
}

}  // namespace sip
