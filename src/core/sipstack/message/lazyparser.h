#pragma once

#include <iosfwd>

#include "sipstack/message/headerfieldvalue.h"

namespace sip {

class ParseBuffer;

// Parse-on-first-access for objects built from received text. An object made from text starts
// unread; the first accessor that needs its members calls checkParsed(), which marks it read
// and runs parse() (a failed read throws once; later accesses use what was read). An object
// built in code starts read and changed. encode() writes the received text while the object is
// unread or unchanged, and the parsed form once it was changed (markChanged) or built.
// Owned by its message; used on one thread.
class LazyParser {
public:
    explicit LazyParser(const HeaderFieldValue& text);
    LazyParser();
    LazyParser(const LazyParser& other) = default;
    LazyParser& operator=(const LazyParser& other) = default;
    virtual ~LazyParser();

    // Reads the text now unless it was read before.
    void checkParsed() const;
    bool isParsed() const { return mState != State::NotParsed; }
    // Reads the text if needed; false when the read failed, whatever the reader raised. Never
    // throws.
    bool isWellFormed() const;
    // The parsed form differs from the received text from now on.
    void markChanged();
    bool isChanged() const { return mState == State::Dirty; }

    std::ostream& encode(std::ostream& out) const;
    virtual std::ostream& encodeParsed(std::ostream& out) const = 0;
    virtual void parse(ParseBuffer& pb) = 0;

    const HeaderFieldValue& getHeaderField() const { return mText; }
    // A short name of the object's kind for error texts.
    virtual const char* errorContext() const { return "LazyParser"; }

private:
    enum class State { NotParsed, WellFormed, Malformed, Dirty };

    HeaderFieldValue mText;
    mutable State mState;
};

}  // namespace sip
