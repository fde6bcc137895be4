#include "sipstack/message/plaincontents.h"

#include <ostream>

#include "sipstack/message/contentsfactory.h"
#include "sipstack/message/parsebuffer.h"

namespace sip {

PlainContents::PlainContents() : Contents(getStaticType()) {}

PlainContents::PlainContents(const HeaderFieldValue& text, const Mime& type)
    : Contents(text, type) {}

PlainContents::PlainContents(const std::string& text, const Mime& type)
    : Contents(type), mText(text) {}

const Mime& PlainContents::getStaticType() {
    static const Mime type("text", "plain");
    return type;
}

bool PlainContents::init() {
    static ContentsFactory<PlainContents> factory;
    return true;
}

std::unique_ptr<Contents> PlainContents::clone() const {
    return std::make_unique<PlainContents>(*this);
}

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
