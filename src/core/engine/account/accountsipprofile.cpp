#include "engine/account/accountsipprofile.h"

#include "engine/core/iremotesettings.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/uuid.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"

namespace mdl {
namespace {

orlisk::LogChannel g_accountSipProfileChannel(L"useraccount");

constexpr int kSubscriptionExpires = 3600;
constexpr int kRegistrationExpires = 3600;
constexpr int kSessionExpires = 1800;

// The proxy as a SIP URI; a configuration may name only "host" or "host:port".
std::string ProxyUri(const std::wstring& proxy) {
    std::string text = orlisk::WideToNarrow(proxy);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("sip:", 0) == 0 || lower.rfind("sips:", 0) == 0) return text;
    return "sip:" + text;
}

// A provisioned time as seconds; one that is not positive falls back to the default.
unsigned Seconds(int provisioned, int fallback) {
    return static_cast<unsigned>(provisioned > 0 ? provisioned : fallback);
}

}  // namespace

sip::NameAddr ConfigureSipProfile(sip::UserProfile& profile, const IRemoteSettings& remote,
                                  ISettingsManager& settings) {
    ORLISK_LOG(g_accountSipProfileChannel, orlisk::sev::trace) << L"NetworkManager::Configure.";
    const std::wstring userId = remote.GetUserId(L"");
    std::wstring password = remote.GetUserPassword();
    const bool passwordIsHa1 = !password.empty();
    if (!passwordIsHa1) password = settings.GetString(L"/server/user-pwd");
    const std::wstring displayName = remote.GetDisplayName();
    std::wstring proxy = remote.GetProxy();
    const std::wstring realm = remote.GetRealm();
    const std::wstring domain = remote.GetDomain(L"");
    const std::wstring testProxy = settings.GetString(L"general/test-mode-proxy", L"");
    if (!testProxy.empty()) proxy = testProxy;

    sip::NameAddr aor;
    aor.uri().scheme() = "sip";
    aor.uri().user() = orlisk::WideToNarrow(userId);
    aor.uri().host() = orlisk::WideToNarrow(domain);
    if (!displayName.empty()) aor.displayName() = orlisk::WideToNarrow(displayName);
    profile.setDefaultFrom(aor);

    if (!userId.empty() && !password.empty()) {
        profile.setDigestCredential(orlisk::WideToNarrow(realm), orlisk::WideToNarrow(userId),
                                    orlisk::WideToNarrow(password), passwordIsHa1);
    }

    profile.setInstanceId(orlisk::WideToNarrow(EnsureSipInstanceId(settings)));

    if (!proxy.empty()) {
        try {
            profile.setOutboundProxy(sip::Uri(ProxyUri(proxy)));
        } catch (const sip::ParseException& e) {
            ORLISK_LOG(g_accountSipProfileChannel, orlisk::sev::error)
                << L"NetworkManager::Configure, Can't set outbound proxy "
                << orlisk::Utf8ToWideString(e.what());
        }
    }

    profile.setDefaultSubscriptionTime(
        Seconds(remote.GetSubscriptionExpires(kSubscriptionExpires), kSubscriptionExpires));
    profile.setDefaultRegistrationTime(
        Seconds(remote.GetRegistrationExpires(kRegistrationExpires), kRegistrationExpires));
    profile.setDefaultSessionTime(
        Seconds(remote.GetSessionExpires(kSessionExpires), kSessionExpires));
    profile.setGruuEnabled(true);
    profile.setClientOutboundEnabled(true);
    profile.setRegId(1);
    profile.setRinstanceEnabled(true);
    return aor;
}

std::wstring EnsureSipInstanceId(ISettingsManager& settings) {
    std::wstring instanceId = settings.GetString(L"server/instance", L"");
    if (instanceId.empty()) {
        instanceId = L"<urn:uuid:" + GenerateUuid() + L">";
        ORLISK_LOG(g_accountSipProfileChannel, orlisk::sev::debug)
            << L"Generated a new instance ID: " << instanceId;
        SettingsChangeSet changes(settings, 1);
        changes.SetString(L"server/instance", instanceId);
    }
    return instanceId;
}

void UpdateSipProfile(sip::UserProfile& profile, const IRemoteSettings& remote) {
    sip::NameAddr from = profile.getDefaultFrom();
    from.displayName() = orlisk::WideToNarrow(remote.GetDisplayName());
    profile.setDefaultFrom(from);
    profile.setDefaultSubscriptionTime(
        Seconds(remote.GetSubscriptionExpires(kSubscriptionExpires), kSubscriptionExpires));
    profile.setDefaultRegistrationTime(
        Seconds(remote.GetRegistrationExpires(kRegistrationExpires), kRegistrationExpires));
}

}  // namespace mdl
