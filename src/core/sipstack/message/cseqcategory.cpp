#include "sipstack/message/cseqcategory.h"

#include "sipstack/message/parsebuffer.h"

namespace sip {

CSeqCategory::CSeqCategory(std::string_view text) { parse(text); }

void CSeqCategory::parse(std::string_view text) {
    ParseBuffer pb(text, "CSeq");
    pb.skipWhitespace();
    mSequence = pb.takeUInt32("sequence number");
    pb.skipWhitespace();
    mMethod = pb.takeToken("method");
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text in CSeq");
    }
}

void CSeqCategory::encode(std::string& out) const {
    out += std::to_string(mSequence);
    out += ' ';
    out += mMethod;
}

}  // namespace sip
