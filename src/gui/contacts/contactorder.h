#pragma once

#include <string>

namespace gui {

class ListEntry;

// How the contacts list orders its rows and how many favourites it shows. Stateless.

// Texts compared character by character through the C library's upper-case conversion (a text
// that is a prefix of the other comes first), ties broken by the plain comparison. Negative,
// zero or positive as `a` sorts before, with or after `b`.
int CompareSortTexts(const std::wstring& a, const std::wstring& b);
// The list's order: lower ordering group first, then the ordering texts as above. Entries that
// are no contact-list entries never go before another.
bool ContactRowsInOrder(const ListEntry* a, const ListEntry* b);
// The favourites cap from the text of "/general/max-favourites-size": its leading decimal number
// (white space before it skipped, anything after it ignored); 40 when the text starts with no
// number or the number does not fit 32 bits.
int ReadFavouritesCap(const std::wstring& text);

}  // namespace gui
