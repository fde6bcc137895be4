#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "sipstack/message/headertypes.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/parsercontainer.h"
#include "sipstack/message/sipchars.h"

namespace sip {

// The parsed values of one header field, behind a type-independent face so that a message
// can copy and encode fields whatever value type they were read as.
class ParsedValues {
public:
    virtual ~ParsedValues() = default;
    virtual const std::type_info& valueType() const = 0;
    virtual std::vector<std::string> encodeValues() const = 0;
    virtual void encodeLines(std::string& out, const std::string& name) const = 0;
    virtual bool empty() const = 0;
    virtual std::unique_ptr<ParsedValues> clone() const = 0;
};

template <class T>
class ParsedValuesOf final : public ParsedValues {
public:
    ParserContainer<T> values;

    const std::type_info& valueType() const override { return typeid(T); }
    std::vector<std::string> encodeValues() const override {
        std::vector<std::string> out;
        for (const T& value : values) {
            out.emplace_back();
            value.encode(out.back());
        }
        return out;
    }
    void encodeLines(std::string& out, const std::string& name) const override {
        for (const T& value : values) {
            out += name;
            out += ": ";
            value.encode(out);
            out += "\r\n";
        }
    }
    bool empty() const override { return values.empty(); }
    std::unique_ptr<ParsedValues> clone() const override {
        return std::make_unique<ParsedValuesOf<T>>(*this);
    }
};

// One header field of a message: its name as it came (or the canonical name), its values as
// text, one per header line, and, once read through typed access, the parsed values. Once
// they are handed out for changing, the parsed values are the field's truth. Owned by its
// SipMessage.
class HeaderField {
public:
    // A known header is named canonically; only an extension header keeps its own name.
    HeaderField(HeaderType type, std::string name)
        : mType(type), mName(type == HeaderType::Unknown ? std::move(name) : std::string()) {}
    HeaderField(const HeaderField& other);
    HeaderField& operator=(const HeaderField& other);
    HeaderField(HeaderField&&) noexcept = default;
    HeaderField& operator=(HeaderField&&) noexcept = default;

    HeaderType type() const { return mType; }
    const std::string& name() const {
        return mType == HeaderType::Unknown ? mName : headers::CanonicalName(mType);
    }
    void addText(std::string text);
    // Continues the last value with a folded line's text, after a space.
    void appendToLastText(std::string_view text);
    // The field's values as text (encoded from the parsed values once they were changed).
    std::vector<std::string> texts() const;
    // Writes "name: value" CRLF for each value.
    void encode(std::string& out) const;
    // Whether the field holds at least one value (typed access to an absent header creates an
    // empty field, which is not written).
    bool hasValues() const { return mChanged ? !mParsed->empty() : !mTexts.empty(); }

    // The values read as T, parsing the texts on first access. Comma-separated lists are split
    // for multi-valued headers; a single-valued header must have exactly one value. Reading
    // leaves the field's text as it came.
    template <class T>
    const ParserContainer<T>& values(bool single) const;
    // The same for changing: from now on the field is written from its parsed values.
    template <class T>
    ParserContainer<T>& mutableValues(bool single);

private:
    // Calls `fn` with the whole value, or with each element of a comma-separated list (split
    // outside quotes and angle brackets).
    template <class Fn>
    void forEachItem(std::string_view text, bool split, Fn&& fn) const;
    // Where the list element starting at `start` ends (a comma or the end of the text).
    std::size_t itemEnd(std::string_view text, std::size_t start) const;
    // Makes the texts from the changed parsed values.
    void textsFromParsed() const;
    // Forgets the parsed values, keeping what they said as text.
    void dropParsed();
    // Rethrows a value's ParseException naming this header.
    [[noreturn]] void rethrowNamed(const ParseException& e) const;

    HeaderType mType;
    // An extension header's name; empty for a known header.
    std::string mName;
    // Most headers come once: the one text is kept in place.
    mutable boost::container::small_vector<std::string, 1> mTexts;
    mutable std::unique_ptr<ParsedValues> mParsed;
    mutable bool mChanged = false;
};

template <class Fn>
void HeaderField::forEachItem(std::string_view text, bool split, Fn&& fn) const {
    if (!split) {
        fn(text);
        return;
    }
    if (chars::Trim(text).empty()) {
        return;
    }
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = itemEnd(text, start);
        const std::string_view item = chars::Trim(text.substr(start, end - start));
        if (item.empty()) {
            throw ParseException("empty list element", name() + " header (list)", start);
        }
        fn(item);
        start = end + 1;
    }
}

template <class T>
ParserContainer<T>& HeaderField::mutableValues(bool single) {
    values<T>(single);
    mChanged = true;
    return static_cast<ParsedValuesOf<T>&>(*mParsed).values;
}

template <class T>
const ParserContainer<T>& HeaderField::values(bool single) const {
    if (mParsed && mParsed->valueType() != typeid(T)) {
        if (mChanged) {
            textsFromParsed();
        }
        mParsed.reset();
    }
    if (!mParsed) {
        auto parsed = std::make_unique<ParsedValuesOf<T>>();
        const bool split = !single && headers::IsCommaList(mType);
        // A value per text, and per comma of a list at most: one allocation, no moves of
        // parsed values as the list grows.
        std::size_t most = mTexts.size();
        if (split) {
            for (const std::string& text : mTexts) {
                most += static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
            }
        }
        parsed->values.reserve(most);
        try {
            for (const std::string& text : mTexts) {
                forEachItem(text, split, [&parsed](std::string_view item) {
                    parsed->values.emplace_back();
                    parsed->values.back().parse(item);
                });
            }
        } catch (const ParseException& e) {
            rethrowNamed(e);
        }
        if (single && parsed->values.size() > 1) {
            throw ParseException("more than one value", name(), 0);
        }
        mParsed = std::move(parsed);
    }
    return static_cast<ParsedValuesOf<T>&>(*mParsed).values;
}

}  // namespace sip
