#include "engine/rest/ticketcredential.h"

#include "engine/core/md5hex.h"
#include "orliskutils/storedsetting.h"

namespace mdl {

std::wstring MakeTicketCredential(const std::wstring& userId, const std::wstring& domain,
                                  const std::wstring& password,
                                  const std::vector<std::wstring>& apis) {
    const std::wstring ha1 = Md5Hex(userId + L":" + domain + L":" + password);
    std::wstring ha2Input = userId + L":";
    std::wstring payload = L"P:";
    std::wstring apiList;
    for (const auto& api : apis) {
        ha2Input += api + L":";
        apiList += L":" + api;
    }
    const std::wstring ha2 = Md5Hex(ha2Input + ha1);
    payload += ha2 + L":" + userId + apiList;
    std::wstring domainPart = orlisk::EncodeBase64Bytes(domain);
    while (!domainPart.empty() && domainPart.back() == L'=') domainPart.pop_back();
    return L"D" + domainPart + L"." + orlisk::EncodeBase64Bytes(payload);
}

}  // namespace mdl
