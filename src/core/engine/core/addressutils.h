#pragma once

#include <string>

#include "sipstack/message/nameaddr.h"
#include "sipstack/message/uri.h"

namespace mdl {

class IUserAccount;

// Typed text, tel: targets and server URIs to SIP name-addresses and back, and the few text
// conversions that go with them. Stateless. Whatever the SIP stack cannot parse throws its
// ParseException before the output is touched.

// What the user typed as a SIP name-address: a phone number becomes sip:<digits>@domain;
// user=phone, anything else a SIP URI (on `domain` unless it names a host). The display name
// is the typed text. Text that cannot be a dial string (orlisk::IsDialString) throws too.
void NormalizeContactUri(const std::wstring& domain, const std::wstring& text, sip::NameAddr& out);
// The same on the provisioned SIP domain of the account (empty when not provisioned).
void NormalizeContactUri(IUserAccount& account, const std::wstring& text, sip::NameAddr& out);
// `in` with a tel: URI moved onto the account's SIP domain; display name and parameters stay.
bool TelToSipNameAddr(IUserAccount& account, const sip::NameAddr& in, sip::NameAddr& out);
bool ParseUri(const std::wstring& text, sip::Uri& out);
std::wstring NameAddrToString(const sip::NameAddr& nameAddr);
std::wstring NameAddrToString(const sip::Uri& uri);

// The calendar source of a "key=value,..." list: the value of its "calendar" key (key without
// ASCII case), else "calendar". Quotes and backslash escapes as boost's escaped_list_separator
// reads them; a bad escape throws boost::escaped_list_error.
std::wstring GetCalendarName(const std::wstring& text);
std::wstring Base64DecodeToWide(const std::wstring& text);

}  // namespace mdl
