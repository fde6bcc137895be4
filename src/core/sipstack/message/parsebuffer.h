#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sip {

// A read cursor over one piece of SIP text (a header value, a start line, a body). Every read
// is bounded by the text; faults throw ParseException naming the context and the offset.
// Lives on the stack of one parse call; the text it views must outlive it.
class ParseBuffer {
public:
    ParseBuffer(std::string_view text, std::string_view context);

    bool eof() const { return mPos >= mText.size(); }
    // The current character, or '\0' at the end.
    char peek() const { return eof() ? '\0' : mText[mPos]; }
    std::size_t position() const { return mPos; }
    std::string_view data() const { return mText; }
    std::string_view rest() const { return mText.substr(mPos); }

    void advance(std::size_t count = 1);
    // Skips `c` when it is next; returns whether it was.
    bool skipIf(char c);
    // Requires `c` next and skips it.
    void expect(char c);
    // Skips spaces and tabs (header values reach the parsers already unfolded).
    void skipWhitespace();

    // The characters up to the first of `stops` (or the end); the cursor stops on it.
    std::string_view takeUntil(std::string_view stops);
    // One or more token characters; `what` names the element in the error.
    std::string_view takeToken(std::string_view what);
    // A quoted-string starting at '"'; returns its content with quoted-pairs resolved.
    std::string takeQuotedString();
    // One or more digits that fit in 32 bits.
    std::uint32_t takeUInt32(std::string_view what);
    std::uint64_t takeUInt64(std::string_view what);

    [[noreturn]] void fail(const std::string& reason) const;
    [[noreturn]] void failAt(std::size_t position, const std::string& reason) const;

    template <class Pred>
    std::string_view takeWhile(Pred pred) {
        const std::size_t start = mPos;
        while (!eof() && pred(mText[mPos])) {
            ++mPos;
        }
        return mText.substr(start, mPos - start);
    }

private:
    std::string_view mText;
    std::string_view mContext;
    std::size_t mPos = 0;
};

}  // namespace sip
