#include "sipstack/message/sipfrag.h"

#include <ostream>

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

SipFrag::SipFrag() : ContentsBase(getStaticType()), mMessage(std::make_unique<SipMessage>()) {}

SipFrag::SipFrag(const HeaderFieldValue& text, const Mime& type)
    : ContentsBase(text, type), mMessage(std::make_unique<SipMessage>()) {}

SipFrag::SipFrag(const SipFrag& other)
    : ContentsBase(other), mMessage(std::make_unique<SipMessage>(*other.mMessage)) {}

SipFrag& SipFrag::operator=(const SipFrag& other) {
    if (this != &other) {
        Contents::operator=(other);
        mMessage = std::make_unique<SipMessage>(*other.mMessage);
    }
    return *this;
}

SipFrag::~SipFrag() = default;

const Mime& SipFrag::getStaticType() {
    static const Mime type("message", "sipfrag");
    return type;
}

bool SipFrag::init() { return Register(getStaticType()); }

const SipMessage& SipFrag::message() const {
    checkParsed();
    return *mMessage;
}

SipMessage& SipFrag::message() {
    markChanged();
    return *mMessage;
}

std::ostream& SipFrag::encodeParsed(std::ostream& out) const {
    std::string text;
    mMessage->encodeFragment(text);
    return out << text;
}

void SipFrag::parse(ParseBuffer& pb) { mMessage = SipMessage::makeFragment(pb.rest()); }

}  // namespace sip
