#include "orliskutils/validators.h"

#include <algorithm>
#include <vector>

// The checks are small hand-written matchers rather than regular expressions: each runs in time
// linear in the text (hostile input needs no complexity limit), and the process does not load a
// regular-expression library, nor the Unicode libraries Debian's boost.regex brings, at start.
namespace orlisk {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLowerLetter(wchar_t c) { return c >= L'a' && c <= L'z'; }
bool IsLetter(wchar_t c) { return IsLowerLetter(c) || (c >= L'A' && c <= L'Z'); }

// ----- web addresses: "http" or "https", "://", host characters, ":" and a port, the rest -----

// "(", ")" and "|" included: the host part has always taken them literally.
bool IsHostCharacter(wchar_t c) {
    return IsLowerLetter(c) || IsDigit(c) || c == L'-' || c == L'_' || c == L'.' || c == L'(' ||
           c == L')' || c == L'|';
}

// The length of "http://" or "https://" at the start of `address`, or 0.
std::size_t SchemeLength(const std::wstring& address) {
    for (const std::wstring prefix : {L"http://", L"https://"}) {
        if (address.compare(0, prefix.size(), prefix) == 0) return prefix.size();
    }
    return 0;
}

// ----- e-mail addresses: dot-atom local part, "@", two or more host labels -----

bool IsAtomCharacter(wchar_t c) {
    return IsLowerLetter(c) || IsDigit(c) ||
           std::wstring_view(L"!#$%&'*+/=?^_`{|}~-").find(c) != std::wstring_view::npos;
}

// Non-empty runs of `isPart` characters separated by single dots; at least `minRuns` runs.
template <typename IsPart>
bool IsDotSeparated(std::wstring_view text, std::size_t minRuns, IsPart isPart) {
    std::size_t runs = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = std::min(text.find(L'.', start), text.size());
        const std::wstring_view run = text.substr(start, dot - start);
        if (run.empty() || !isPart(run)) return false;
        ++runs;
        if (dot == text.size()) return runs >= minRuns;
        start = dot + 1;
    }
}

bool IsAtom(std::wstring_view run) { return std::all_of(run.begin(), run.end(), IsAtomCharacter); }

// Lower-case letters, digits and inner hyphens.
bool IsHostLabel(std::wstring_view label) {
    const auto isLabelCharacter = [](wchar_t c) {
        return IsLowerLetter(c) || IsDigit(c) || c == L'-';
    };
    return label.front() != L'-' && label.back() != L'-' &&
           std::all_of(label.begin(), label.end(), isLabelCharacter);
}

// ----- phone numbers, over dialable text ("+", "*", "#", digits, letters) -----
//
//   number = [prefix] run{2,10} ["*" | "#"]
//   prefix = "+" | "*" | "#" | letter
//   run    = key{1,20} [mark] letter{0,4}       key  = digit | "*" | "#"
//                                               mark = "+" | digit | letter

constexpr int kMinRuns = 2;
constexpr int kMaxRuns = 10;
constexpr std::size_t kMaxKeys = 20;
constexpr std::size_t kMaxRunLetters = 4;

bool IsKey(wchar_t c) { return IsDigit(c) || c == L'*' || c == L'#'; }
bool IsMark(wchar_t c) { return c == L'+' || IsDigit(c) || IsLetter(c); }

// Marks in `ends` every position a run starting at `start` can end at.
void MarkRunEnds(const std::wstring& text, std::size_t start, std::vector<bool>& ends) {
    for (std::size_t keys = 1; keys <= kMaxKeys && start + keys <= text.size(); ++keys) {
        if (!IsKey(text[start + keys - 1])) break;
        const std::size_t afterKeys = start + keys;
        const bool marked = afterKeys < text.size() && IsMark(text[afterKeys]);
        for (std::size_t afterMark = afterKeys; afterMark <= afterKeys + (marked ? 1 : 0);
             ++afterMark) {
            ends[afterMark] = true;
            for (std::size_t letters = 1; letters <= kMaxRunLetters; ++letters) {
                const std::size_t end = afterMark + letters;
                if (end > text.size() || !IsLetter(text[end - 1])) break;
                ends[end] = true;
            }
        }
    }
}

// Whether `text` is a number: the positions reachable after each count of runs, from the one or
// two places the runs can start, then whether one of them ends the text or its last "*" or "#".
bool IsNumber(const std::wstring& text) {
    if (text.empty()) return false;
    const std::size_t size = text.size();
    std::vector<bool> reached(size + 1, false);
    reached[0] = true;
    const wchar_t first = text.front();
    if (first == L'+' || first == L'*' || first == L'#' || IsLetter(first)) reached[1] = true;
    const bool endsWithKey = text.back() == L'*' || text.back() == L'#';
    for (int runs = 1; runs <= kMaxRuns; ++runs) {
        std::vector<bool> next(size + 1, false);
        for (std::size_t start = 0; start < size; ++start) {
            if (reached[start]) MarkRunEnds(text, start, next);
        }
        reached = std::move(next);
        if (runs >= kMinRuns && (reached[size] || (endsWithKey && reached[size - 1]))) return true;
    }
    return false;
}

bool IsDialable(wchar_t c) {
    return IsDigit(c) || IsLetter(c) || c == L'+' || c == L'*' || c == L'#';
}

// The longest text a number can be: a prefix character, ten runs of at most 20 + 1 + 4
// characters, and a final "*" or "#". Anything longer is refused before matching.
constexpr std::size_t kLongestPhoneNumber = 1 + kMaxRuns * (kMaxKeys + 1 + kMaxRunLetters) + 1;

}  // namespace

bool SplitUrl(const std::wstring& address, std::wstring& scheme, std::wstring& host,
              std::wstring& path) {
    const std::size_t schemeLength = SchemeLength(address);
    if (schemeLength == 0) return false;
    std::size_t end = schemeLength;
    while (end < address.size() && IsHostCharacter(address[end])) ++end;
    if (end == schemeLength) return false;
    if (end < address.size() && address[end] == L':') ++end;
    while (end < address.size() && IsDigit(address[end])) ++end;
    scheme = address.substr(0, address.find(L':'));
    host = address.substr(schemeLength, end - schemeLength);
    path = address.substr(end);
    return true;
}

bool IsValidEmailAddress(const std::wstring& text) {
    const std::size_t at = text.find(L'@');
    if (at == std::wstring::npos) return false;
    const std::wstring_view whole(text);
    return IsDotSeparated(whole.substr(0, at), 1, IsAtom) &&
           IsDotSeparated(whole.substr(at + 1), 2, IsHostLabel);
}

bool IsValidPhoneNumber(const std::wstring& text) {
    const std::wstring dialable = StripNonDialCharacters(text);
    return dialable.size() <= kLongestPhoneNumber && IsNumber(dialable);
}

std::wstring StripNonDialCharacters(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return !IsDialable(c); });
    return text;
}

bool IsDialString(const std::wstring& text) {
    if (text.size() > kMaxDialStringLength) return false;
    const auto refused = [](wchar_t c) {
        return c < L' ' || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
               std::wstring_view(L"$`\\|{}&").find(c) != std::wstring_view::npos;
    };
    return std::none_of(text.begin(), text.end(), refused);
}

bool IsInternalNumberType(const std::string& numberType) {
    return numberType == "internal" || numberType == "fnr";
}

}  // namespace orlisk
