#include "engine/http/serverorigin.h"

#include "engine/core/isettingsmanager.h"
#include "engine/core/storedactivationinfo.h"
#include "engine/http/urlorigin.h"

namespace mdl {

namespace {

std::optional<UrlOrigin> AddressOrigin(const std::wstring& address) {
    if (address.empty()) return std::nullopt;
    return UrlOrigin::Parse(address.find(L"://") == std::wstring::npos ? L"https://" + address
                                                                       : address);
}

}  // namespace

bool IsServerOrigin(const ISettingsManager& settings, const std::wstring& url) {
    const auto origin = UrlOrigin::Parse(url);
    if (!origin || origin->scheme != "https") return false;
    if (origin == AddressOrigin(settings.GetString(L"/server/address", L""))) return true;
    const auto activation = StoredActivationInfo(settings);
    return activation && origin == AddressOrigin(activation->baseUrl);
}

}  // namespace mdl
