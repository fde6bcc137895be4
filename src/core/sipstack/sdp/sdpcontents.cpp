#include "sipstack/sdp/sdpcontents.h"

#include <ostream>

#include "sipstack/message/contentsfactory.h"
#include "sipstack/message/parsebuffer.h"

namespace sip {

SdpContents::SdpContents() : Contents(getStaticType()) {}

SdpContents::SdpContents(const HeaderFieldValue& text, const Mime& type) : Contents(text, type) {}

const Mime& SdpContents::getStaticType() {
    static const Mime type("application", "sdp");
    return type;
}

bool SdpContents::init() {
    static ContentsFactory<SdpContents> factory;
    return true;
}

std::unique_ptr<Contents> SdpContents::clone() const {
    return std::make_unique<SdpContents>(*this);
}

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
