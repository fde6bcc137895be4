#include "sipstack/message/plaincontents.h"

#include <ostream>

#include "sipstack/message/parsebuffer.h"

namespace sip {

PlainContents::PlainContents() : ContentsBase(getStaticType()) {}

PlainContents::PlainContents(const HeaderFieldValue& text, const Mime& type)
    : ContentsBase(text, type) {}

PlainContents::PlainContents(const std::string& text, const Mime& type)
    : ContentsBase(type), mText(text) {}

const Mime& PlainContents::getStaticType() {
    static const Mime type("text", "plain");
    return type;
}

bool PlainContents::init() { return Register(getStaticType()); }

const std::string& PlainContents::text() const {
    checkParsed();
    return mText;
}

std::string& PlainContents::text() {
    markChanged();
    return mText;
}

std::ostream& PlainContents::encodeParsed(std::ostream& out) const { return out << mText; }

void PlainContents::parse(ParseBuffer& pb) { mText = pb.rest(); }

}  // namespace sip
