#include "sipstack/message/parsebuffer.h"

#include <limits>

#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"

namespace sip {

ParseBuffer::ParseBuffer(std::string_view text, std::string_view context)
    : mText(text), mContext(context) {}

void ParseBuffer::advance(std::size_t count) {
    if (count > mText.size() - mPos) {
        fail("unexpected end");
    }
    mPos += count;
}

bool ParseBuffer::skipIf(char c) {
    if (eof() || mText[mPos] != c) {
        return false;
    }
    ++mPos;
    return true;
}

void ParseBuffer::expect(char c) {
    if (!skipIf(c)) {
        fail(std::string("expected '") + c + "'");
    }
}

void ParseBuffer::skipWhitespace() {
    takeWhile([](char c) { return chars::IsWs(c); });
}

std::string_view ParseBuffer::takeUntil(std::string_view stops) {
    return takeWhile([stops](char c) { return stops.find(c) == std::string_view::npos; });
}

std::string_view ParseBuffer::takeToken(std::string_view what) {
    std::string_view token = takeWhile([](char c) { return chars::IsTokenChar(c); });
    if (token.empty()) {
        fail("expected " + std::string(what));
    }
    return token;
}

std::string ParseBuffer::takeQuotedString() {
    expect('"');
    // Most quoted strings hold no quoted-pair: taken in one copy.
    const std::size_t close = mText.find_first_of("\"\\", mPos);
    if (close != std::string_view::npos && mText[close] == '"') {
        std::string out(mText.substr(mPos, close - mPos));
        mPos = close + 1;
        return out;
    }
    std::string out;
    while (!eof()) {
        const char c = mText[mPos++];
        if (c == '"') {
            return out;
        }
        if (c == '\\') {
            if (eof()) {
                break;
            }
            out.push_back(mText[mPos++]);
            continue;
        }
        out.push_back(c);
    }
    fail("unterminated quoted string");
}

std::uint64_t ParseBuffer::takeUInt64(std::string_view what) {
    const std::size_t start = mPos;
    std::string_view digits = takeWhile([](char c) { return chars::IsDigit(c); });
    if (digits.empty()) {
        fail("expected " + std::string(what));
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            failAt(start, std::string(what) + " out of range");
        }
        value = value * 10 + digit;
    }
    return value;
}

std::uint32_t ParseBuffer::takeUInt32(std::string_view what) {
    const std::size_t start = mPos;
    const std::uint64_t value = takeUInt64(what);
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        failAt(start, std::string(what) + " out of range");
    }
    return static_cast<std::uint32_t>(value);
}

void ParseBuffer::fail(const std::string& reason) const { failAt(mPos, reason); }

void ParseBuffer::failAt(std::size_t position, const std::string& reason) const {
    throw ParseException(reason, mContext, position);
}

}  // namespace sip
