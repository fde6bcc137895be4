/*
 * Decides whether an address is the provisioned user's own by comparing it piece by piece with the
 * user id and domain from the settings, without joining them first.
 */
#include "engine/remotecalls/useraddress.h"

#include <algorithm>
#include <cwctype>

#include "engine/core/iremotesettings.h"

namespace mdl {

bool IsUserAddress(const std::wstring& address, const IRemoteSettings* settings) {
    if (settings == nullptr) return false;
    const std::wstring user = settings->GetUserId(L"");
    const std::wstring domain = settings->GetDomain(L"");
    // For user "anna" and domain "example.com" only 4 + 1 + 11 = 16 characters pass, which keeps
    // the index and iterators below in range.
    if (user.empty() || address.size() != user.size() + 1 + domain.size()) return false;
    if (address.compare(0, user.size(), user) != 0 || address[user.size()] != L'@') return false;
    return std::equal(domain.begin(), domain.end(), address.begin() + user.size() + 1,
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

}  // namespace mdl
