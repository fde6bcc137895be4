#include "sipstack/message/headerfield.h"

#include <iterator>

namespace sip {

HeaderField::HeaderField(const HeaderField& other)
    : mType(other.mType),
      mName(other.mName),
      mTexts(other.mTexts),
      mParsed(other.mParsed ? other.mParsed->clone() : nullptr),
      mChanged(other.mChanged) {}

HeaderField& HeaderField::operator=(const HeaderField& other) {
    if (this != &other) {
        HeaderField copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void HeaderField::textsFromParsed() const {
    const std::vector<std::string> encoded = mParsed->encodeValues();
    mTexts.assign(std::make_move_iterator(encoded.begin()), std::make_move_iterator(encoded.end()));
    mChanged = false;
}

void HeaderField::dropParsed() {
    if (mParsed && mChanged) {
        textsFromParsed();
    }
    mParsed.reset();
    mChanged = false;
}

void HeaderField::addText(std::string text) {
    dropParsed();
    mTexts.push_back(std::move(text));
}

void HeaderField::appendToLastText(std::string_view text) {
    dropParsed();
    if (mTexts.empty()) {
        mTexts.emplace_back();
    }
    std::string& value = mTexts.back();
    value += value.empty() ? "" : " ";
    value += text;
}

std::vector<std::string> HeaderField::texts() const {
    return mChanged ? mParsed->encodeValues()
                    : std::vector<std::string>(mTexts.begin(), mTexts.end());
}

void HeaderField::rethrowNamed(const ParseException& e) const {
    throw ParseException(e.reason(), name() + " header (" + e.context() + ")", e.position());
}

void HeaderField::encode(std::string& out) const {
    if (mChanged) {
        mParsed->encodeLines(out, name());
        return;
    }
    for (const std::string& text : mTexts) {
        out += name();
        out += ": ";
        out += text;
        out += "\r\n";
    }
}

std::size_t HeaderField::itemEnd(std::string_view text, std::size_t start) const {
    bool quoted = false;
    bool angled = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angled = true;
        } else if (c == '>') {
            angled = false;
        } else if (c == ',' && !angled) {
            return i;
        }
    }
    if (quoted) {
        throw ParseException("unterminated quoted string", name() + " header (list)", text.size());
    }
    return text.size();
}

}  // namespace sip
