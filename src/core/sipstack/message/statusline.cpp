#include "sipstack/message/statusline.h"

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

void StatusLine::parse(std::string_view text) {
    ParseBuffer pb(text, "StatusLine");
    mVersion = pb.takeUntil(" ");
    if (!chars::IEquals(mVersion, "SIP/2.0")) {
        pb.fail("unsupported SIP version");
    }
    pb.expect(' ');
    const std::size_t start = pb.position();
    const std::uint32_t code = pb.takeUInt32("status code");
    if (pb.position() - start != 3 || code < 100 || code > 699) {
        pb.fail("status code out of range");
    }
    mCode = static_cast<int>(code);
    if (!pb.eof()) {
        pb.expect(' ');
    }
    mReason = pb.rest();
}

void StatusLine::encode(std::string& out) const {
    out += mVersion;
    out += ' ';
    out += std::to_string(mCode);
    out += ' ';
    out += mReason;
}

}  // namespace sip
