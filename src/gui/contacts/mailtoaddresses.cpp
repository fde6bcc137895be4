#include "contacts/mailtoaddresses.h"

#include <cstring>

#include "orliskutils/textconversion.h"

namespace gui {

namespace {

// RFC 6068 qchar without pct-encoded: unreserved and some-delims.
bool StaysAsIs(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("-._~!$'()*+,;:@", c) != nullptr;
}

std::wstring Encode(const std::wstring& address) {
    static const char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    for (const unsigned char c : orlisk::ToNarrowString(address)) {
        if (StaysAsIs(c) && c != ',' && c != ';') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(kHex[c >> 4]);
            out += static_cast<wchar_t>(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

std::wstring MailtoAddresses(const std::set<std::wstring>& addresses, wchar_t separator) {
    std::wstring out;
    for (const std::wstring& address : addresses) {
        if (address.empty()) continue;
        if (!out.empty()) out += separator;
        out += Encode(address);
    }
    return out;
}

}  // namespace gui
