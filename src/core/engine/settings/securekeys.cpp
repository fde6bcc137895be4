#include "engine/settings/securekeys.h"

#include <set>
#include <vector>

#include "engine/settings/iappsettingsmanager.h"

namespace mdl {

const std::vector<std::wstring>& SecureKeys() {
    static const std::vector<std::wstring> keys = [] {
        std::vector<std::wstring> list = {
            L"/engine/confData",
            L"/server/instance",
            L"/server/device-activation-info",
            L"/server/user-name",
            L"/server/user-pwd",
            L"/server/exchange/user-name",
            L"/server/exchange/user-pwd",
            L"/activationdlg/server/user-name",
            L"/activationdlg/server/user-pwd",
        };
        for (const wchar_t* area :
             {L"CALLS", L"COMMUNICATION_LOG", L"CONTACT", L"DISTRIBUTION_GROUP", L"EVENTCHANNEL",
              L"QUEUE_STATS", L"SMS", L"USER", L"PERSONAL_CONTACTS", L"CALL_CONTROL",
              L"INTERNAL_CALL_CONTROL", L"REMOTE_CALL_CONTROL"}) {
            list.push_back(std::wstring(L"/configuration/tickets/") + area);
        }
        return list;
    }();
    return keys;
}

bool IsSecureKey(const std::wstring& key) {
    static const std::set<std::wstring> keys(SecureKeys().begin(), SecureKeys().end());
    return keys.count(key.starts_with(L"/") ? key : L"/" + key) > 0;
}

void ClearSecureSettings(IAppSettingsManager& settings) {
    for (const auto& key : SecureKeys()) {
        if (key == L"/server/user-name" || key == L"/activationdlg/server/user-name" ||
            key == L"/server/instance") {
            continue;
        }
        settings.SetValue(key, L"");
    }
}

}  // namespace mdl
