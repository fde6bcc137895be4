#include "sipstack/message/lazyparser.h"

#include <ostream>

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/parseexception.h"

namespace sip {

LazyParser::LazyParser(const HeaderFieldValue& text) : mText(text), mState(State::NotParsed) {}

LazyParser::LazyParser() : mState(State::Dirty) {}

LazyParser::~LazyParser() = default;

void LazyParser::checkParsed() const {
    if (mState != State::NotParsed) {
        return;
    }
    // Reading fills members of an object its users see as unchanged; the read happens once.
    mState = State::WellFormed;
    auto* self = const_cast<LazyParser*>(this);
    try {
        ParseBuffer pb(mText.getBuffer(), errorContext());
        self->parse(pb);
    } catch (...) {
        mState = State::Malformed;
        throw;
    }
}

bool LazyParser::isWellFormed() const {
    try {
        checkParsed();
    } catch (...) {
        // Whatever a body type's reader raises (XML bodies raise their parser's own errors),
        // the answer is the same: not well formed.
        return false;
    }
    return mState != State::Malformed;
}

void LazyParser::markChanged() {
    checkParsed();
    mState = State::Dirty;
}

std::ostream& LazyParser::encode(std::ostream& out) const {
    if (mState == State::Dirty) {
        return encodeParsed(out);
    }
    return out << mText.getBuffer();
}

}  // namespace sip
