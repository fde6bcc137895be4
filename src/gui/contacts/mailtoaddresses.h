#pragma once

#include <set>
#include <string>

namespace gui {

// The "to" part of a mailto link for several addresses, joined by `separator` (";" or ","). Each
// address is percent-encoded as RFC 6068 asks (UTF-8, every byte outside its unreserved and
// some-delims sets), so that an address holding "?", "&", "#" or "%" cannot add header fields
// or a body to the draft. Stateless.
std::wstring MailtoAddresses(const std::set<std::wstring>& addresses, wchar_t separator);

}  // namespace gui
