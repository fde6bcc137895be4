/*
 * Orders the rows of the contacts list and reads the favourites cap from a setting's text. Rows
 * compare by ordering group and then by text, where case counts only as the last tie-break. No
 * state is kept, but upper-casing depends on the C library's current locale.
 */
#include "contacts/contactorder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "contacts/contactlistentry.h"

namespace gui {

namespace {

constexpr int kDefaultFavouritesCap = 40;

wint_t Upper(wchar_t c) { return std::towupper(static_cast<wint_t>(c)); }

}  // namespace

int CompareSortTexts(const std::wstring& a, const std::wstring& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const wint_t ua = Upper(a[i]);
        const wint_t ub = Upper(b[i]);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Reached only when the texts differ in case at most: "Anna" goes before "anna" because 'A'
    // (65) is below 'a' (97), so distinct texts never compare as equal.
    return a.compare(b);
}

bool ContactRowsInOrder(const ListEntry* a, const ListEntry* b) {
    const auto* first = dynamic_cast<const ContactListEntry*>(a);
    const auto* second = dynamic_cast<const ContactListEntry*>(b);
    if (first == nullptr || second == nullptr) return false;
    if (first->GetSortGroup() != second->GetSortGroup())
        return first->GetSortGroup() < second->GetSortGroup();
    return CompareSortTexts(first->GetSortText(), second->GetSortText()) < 0;
}

int ReadFavouritesCap(const std::wstring& text) {
    size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
    const size_t digits = at;
    long long value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        value = value * 10 + (text[at++] - L'0');
        // Tested at each digit, so a long run cannot overflow. INT_MAX + 1 may pass here because
        // "-2147483648" is valid; without the minus the range test below rejects it.
        if (value > static_cast<long long>(INT_MAX) + 1) return kDefaultFavouritesCap;
    }
    if (at == digits) return kDefaultFavouritesCap;
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return kDefaultFavouritesCap;
    return static_cast<int>(value);
}

}  // namespace gui
