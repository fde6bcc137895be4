#include "sipstack/message/octetcontents.h"

#include <ostream>

#include "sipstack/message/parsebuffer.h"

namespace sip {

OctetContents::OctetContents(const HeaderFieldValue& text, const Mime& type)
    : ContentsBase(text, type) {}

OctetContents::OctetContents(const std::string& octets)
    : ContentsBase(getStaticType()), mOctets(octets) {}

const Mime& OctetContents::getStaticType() {
    static const Mime type("application", "octet-stream");
    return type;
}

bool OctetContents::init() { return Register(getStaticType()); }

const std::string& OctetContents::octets() const {
    checkParsed();
    return mOctets;
}

std::string& OctetContents::octets() {
    markChanged();
    return mOctets;
}

std::ostream& OctetContents::encodeParsed(std::ostream& out) const { return out << mOctets; }

void OctetContents::parse(ParseBuffer& pb) { mOctets = pb.rest(); }

}  // namespace sip
