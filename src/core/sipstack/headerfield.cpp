#include "sipstack/headerfield.h"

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

void HeaderField::addText(std::string text) {
  if (mParsed && mChanged) {
    mTexts = mParsed->encodeValues();
  }
  mParsed.reset();
  mChanged = false;
  mTexts.push_back(std::move(text));
}

std::vector<std::string> HeaderField::texts() const {
  return mChanged ? mParsed->encodeValues() : mTexts;
}

void HeaderField::rethrowNamed(const ParseException& e) const {
  throw ParseException(e.reason(), mName + " header (" + e.context() + ")", e.position());
}

std::vector<std::string_view> HeaderField::splitList(std::string_view text) const {
  std::vector<std::string_view> items;
  if (chars::Trim(text).empty()) {
    return items;
  }
  bool quoted = false;
  bool angled = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ',';
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angled = true;
    } else if (c == '>') {
      angled = false;
    } else if (c == ',' && !angled) {
      const std::string_view item = chars::Trim(text.substr(start, i - start));
      if (item.empty()) {
        throw ParseException("empty list element", "list", start);
      }
      items.push_back(item);
      start = i + 1;
    }
  }
  if (quoted) {
    throw ParseException("unterminated quoted string", "list", text.size());
  }
  return items;
}

}  // namespace sip
