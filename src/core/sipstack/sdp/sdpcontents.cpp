#include "sipstack/sdp/sdpcontents.h"

#include <ostream>

#include "sipstack/message/parsebuffer.h"

namespace sip {

SdpContents::SdpContents() : ContentsBase(getStaticType()) {}

SdpContents::SdpContents(const HeaderFieldValue& text, const Mime& type)
    : ContentsBase(text, type) {}

const Mime& SdpContents::getStaticType() {
    static const Mime type("application", "sdp");
    return type;
}

bool SdpContents::init() { return Register(getStaticType()); }

const SdpContents::Session& SdpContents::session() const {
    checkParsed();
    return mSession;
}

SdpContents::Session& SdpContents::session() {
    markChanged();
    return mSession;
}

std::ostream& SdpContents::encodeParsed(std::ostream& out) const {
    std::string text;
    mSession.encode(text);
    return out << text;
}

void SdpContents::parse(ParseBuffer& pb) {
    mSession.parse(pb.rest());
    pb.advance(pb.rest().size());
}

}  // namespace sip
