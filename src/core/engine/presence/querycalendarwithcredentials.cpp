/*
 * Decides whether Exchange may be queried directly and collects the address and credentials for it
 * from remote and local settings.
 */
#include "engine/presence/querycalendarwithcredentials.h"

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"

namespace exchange {

bool QueryCalendarWithCredentials(mdl::IUserAccount& account, std::wstring& url,
                                  std::wstring& userName, std::wstring& password) {
    const auto remote = account.GetRemoteSettingsManager()->GetRemoteSettings();
    if (remote && remote->IsFeatureEnabled(L"calendarIntegration")) return false;
    // The address is asked for before the local switch is read, so `url` may be filled even when
    // the result is false.
    const bool provisioned = remote && remote->GetExchangeUrl(url);
    const mdl::ISettingsManager& settings = *account.GetSettingsManager();
    const bool enabled = settings.GetBool(L"/server/exchange/enabled", true);
    // No system sign-in unless the user chose it: it needs a Kerberos ticket.
    const bool systemLogin = settings.GetBool(L"/server/exchange/windows-login", false);
    if (!systemLogin) {
        userName = settings.GetString(L"/server/exchange/user-name", L"");
        password = settings.GetString(L"/server/exchange/user-pwd", L"");
    }
    // Without the system sign-in both parts are needed: a stored name with an empty password gives
    // false, though `userName` is already set.
    return provisioned && enabled && (systemLogin || (!userName.empty() && !password.empty()));
}

}  // namespace exchange
