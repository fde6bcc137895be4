/*
 * Cuts one header line at its first colon, trims the value and splits it at spaces, and assigns
 * the outputs only after every check has passed.
 */
#include "orliskutils/warningheader.h"

#include <vector>

#include "orliskutils/stringutils.h"

namespace orlisk {

namespace {

constexpr std::wstring_view kWhiteSpace = L" \t\r\n\f\v";

std::wstring_view Trim(std::wstring_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    // Without this exit a blank text would call substr at npos, which throws std::out_of_range.
    if (first == std::wstring_view::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Splits at every single space, so two spaces in a row give an empty piece between them.
std::vector<std::wstring> SplitAtSpaces(std::wstring_view text) {
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    for (auto space = text.find(L' '); space != std::wstring_view::npos;
         space = text.find(L' ', start)) {
        pieces.emplace_back(text.substr(start, space - start));
        start = space + 1;
    }
    // The tail is added even when empty, so the result holds at least one piece.
    pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace

bool ParseWarningHeader(std::wstring_view line, std::wstring& code, std::wstring& agent,
                        std::wstring& text) {
    const auto colon = line.find(L':');
    if (colon == std::wstring_view::npos) return false;
    if (!EqualsNoCase(L"warning", line.substr(0, colon))) return false;
    const std::wstring_view value = line.substr(colon + 1);
    if (value.empty()) return false;
    std::vector<std::wstring> pieces = SplitAtSpaces(Trim(value));
    if (pieces.size() < 3) return false;
    code = std::move(pieces[0]);
    agent = std::move(pieces[1]);
    // The value `199 - "a b"` gives four pieces; dropping two leaves `"a` and `b"`, which the join
    // turns back into `"a b"`.
    pieces.erase(pieces.begin(), pieces.begin() + 2);
    text = JoinStrings(pieces, L" ");
    return true;
}

}  // namespace orlisk
