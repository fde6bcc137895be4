#pragma once

#include <string>
#include <vector>

#include "engine/contacts/outlookcontact.h"
#include "engine/core/store/contact.h"

namespace mdl::outlook {

// The search filters the mail client's contact store sends, and what it does with the answers.
// Typed text and numbers are literal in a filter: apostrophes are doubled and the LIKE
// wildcards ("%", "_") and "[" are bracketed, so neither a typed name nor a caller's number can
// change the query.

// Every name property starts with `text`; with two words or more, one property starts with the
// first word and another with the rest.
std::wstring BuildNameFilter(const std::wstring& text);
// Some number property ends in the last 7 characters of the number's dial characters; empty
// when the number has none.
std::wstring BuildNumberFilter(const std::wstring& number);
// Whether stored number `stored` is the looked-up `number`, both by their dial characters: equal
// for short numbers, the same last 5 characters for longer ones.
bool NumberMatches(const std::wstring& number, const std::wstring& stored);
// The contacts with a number the looked-up one matches, in order.
std::vector<store::Contact> FilterContactsByNumber(const std::wstring& number,
                                                   const std::vector<store::Contact>& contacts);
store::Contact ToContact(const OutlookContact& contact);

}  // namespace mdl::outlook
