#include "sipstack/message/warningcategory.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {

void WarningCategory::parse(std::string_view text) {
    ParseBuffer pb(text, "Warning");
    pb.skipWhitespace();
    const std::size_t start = pb.position();
    const std::uint32_t code = pb.takeUInt32("warn-code");
    if (pb.position() - start != 3) {
        pb.fail("warn-code must have three digits");
    }
    mCode = static_cast<int>(code);
    pb.expect(' ');
    pb.skipWhitespace();
    mHostname = pb.takeUntil(" \t");
    if (mHostname.empty()) {
        pb.fail("expected warn-agent");
    }
    pb.skipWhitespace();
    mText = pb.takeQuotedString();
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after warn-text");
    }
}

void WarningCategory::encode(std::string& out) const {
    out += std::to_string(mCode) + ' ' + mHostname + " \"";
    for (char c : mText) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

}  // namespace sip
