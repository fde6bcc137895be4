#include "engine/account/accountapiaccess.h"

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"

namespace mdl {

std::wstring AccountApiAccess::GetServerAddress() {
    return account_.GetSettingsManager()->GetString(L"/server/address", L"");
}

std::wstring AccountApiAccess::GetDomain() {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? settings->GetDomain(L"") : std::wstring();
}

std::wstring AccountApiAccess::GetUserId() {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? settings->GetUserId(L"") : std::wstring();
}

}  // namespace mdl
