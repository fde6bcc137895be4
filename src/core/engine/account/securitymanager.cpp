#include "engine/account/securitymanager.h"

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"

namespace mdl {

SecurityManager::SecurityManager(IUserAccount& account, int defaultLevel)
    : account_(account), defaultLevel_(defaultLevel) {}

int SecurityManager::GetPreferedRTPEncryptionLevel() const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    if (!settings) return defaultLevel_;  // no configuration yet
    const std::wstring support = settings->GetSrtpSupport();
    if (support == L"off") return 0;
    if (support == L"prefer") return 1;
    if (support == L"mandatory") return 2;
    return defaultLevel_;
}

}  // namespace mdl
