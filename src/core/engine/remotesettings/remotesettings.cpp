/*
 * Answers questions about a provisioning document once it has been read. SetConfiguration lets
 * RemoteSettingsHandler fill a scratch Values and then replaces values_ as a whole. The getters
 * read from values_ and turn what is absent into the caller's default, a fixed default, an empty
 * text or a false result. Addresses sit together, indexed by AddressKind, which serves both the
 * single getters and GetServiceAddresses. The lookups of a field, an activity or a role by id also
 * raise the not-found signal when the id is missing.
 */
#include "engine/remotesettings/remotesettings.h"

#include <algorithm>
#include <boost/signals2/signal.hpp>

#include "engine/remotesettings/remotesettingshandler.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"

namespace mdl {

namespace {

orlisk::LogChannel g_remoteSettingsChannel(L"engine");

// Tests whether a value is there, not what it is: a provisioned false, 0 or empty text is returned
// as such and does not give way to the default.
template <typename T>
T ValueOr(const std::optional<T>& value, T defaultValue) {
    return value ? *value : defaultValue;
}

// Callers of the getters built on this cannot tell an absent text from an empty one.
std::wstring TextOrEmpty(const std::optional<std::wstring>& value) {
    return value.value_or(std::wstring());
}

// The status icon and text of an availability (1 available, 0 do not disturb).
void DescribeAvailability(int availability, std::wstring& icon, std::wstring& statusText) {
    // Any other value, such as -1, leaves both outputs untouched, so the caller has to preset
    // them; GetActivityInfo relies on this to keep empty_stat.
    if (availability == 0) {
        icon = L"red_stat";
        statusText = L"Please don't disturb";
    } else if (availability == 1) {
        icon = L"green_stat";
        statusText = L"Available";
    }
}

// A requested availability (0 the activity's own, 1 available, 2 do not disturb) as an
// availability.
int TranslateGivenAvailability(int given, int own) {
    // The two scales differ: a requested 2 becomes 0, and a requested 0 takes the activity's own
    // value. Anything unknown gives -1, for which DescribeAvailability sets neither icon nor text.
    switch (given) {
        case 0: return own;
        case 1: return 1;
        case 2: return 0;
        default: return -1;
    }
}

}  // namespace

// Defined here and held by pointer, so that the class definition does not need the full type of
// the boost signal.
struct RemoteSettings::Signal {
    boost::signals2::signal<void(const std::wstring&, const std::wstring&)> signal;
};

// The signal exists from construction on, so ReportNotFound can use it without a null test.
RemoteSettings::RemoteSettings() : settingNotFound_(std::make_unique<Signal>()) {}

RemoteSettings::RemoteSettings(const std::string& utf8Document) : RemoteSettings() {
    // An exception thrown while reading passes out of the constructor, so the caller gets no
    // object at all.
    SetConfiguration(utf8Document);
}

// Defaulted here, where Signal is a complete type and can be deleted.
RemoteSettings::~RemoteSettings() = default;

void RemoteSettings::SetConfiguration(const std::string& utf8Document) {
    // Read into a scratch copy: a document that fails leaves nothing half-read behind.
    Values values;
    RemoteSettingsHandler(values).Read(utf8Document);
    // Replaces everything at once: a value that the new document lacks becomes absent and is not
    // carried over from the previous one.
    values_ = std::move(values);
}

boost::signals2::connection RemoteSettings::ConnectSettingNotFound(SettingNotFoundSlot slot) {
    // The plain connection does not disconnect when it is dropped; a receiver that goes first must
    // disconnect or hold it in a scoped connection.
    return settingNotFound_->signal.connect(std::move(slot));
}

void RemoteSettings::ReportNotFound(const std::wstring& kind, const std::wstring& id) const {
    // Slots run synchronously, inside the getter that missed and before it returns to its caller.
    settingNotFound_->signal(kind, id);
}

std::wstring RemoteSettings::Address(AddressKind kind) const {
    return TextOrEmpty(values_.addresses[kind]);
}

std::wstring RemoteSettings::GetDisplayName() const { return TextOrEmpty(values_.displayName); }
std::wstring RemoteSettings::GetUserId(const std::wstring& defaultValue) const {
    return ValueOr(values_.userId, defaultValue);
}

std::wstring RemoteSettings::GetUserAddress() const {
    const std::wstring userId = TextOrEmpty(values_.userId);
    const std::wstring domain = Address(kSipDomain);
    if (userId.empty() || domain.empty()) return {};
    return userId + L"@" + domain;
}

std::wstring RemoteSettings::GetServerBaseUrl(const std::wstring& defaultValue) const {
    const std::wstring setPresenceUrl = GetSetPresenceUrl();
    std::wstring scheme, host, path;
    if (orlisk::SplitUrl(setPresenceUrl, scheme, host, path)) return scheme + L"://" + host;
    ORLISK_LOG(g_remoteSettingsChannel, orlisk::sev::error)
        << "Could not extract base server url from GetSetPresenceUrl:"
        << orlisk::ToNarrowString(setPresenceUrl);
    return defaultValue;
}

std::wstring RemoteSettings::GetUserPassword() const { return TextOrEmpty(values_.userPassword); }
// Returned by reference into values_: elements and iterators taken from it do not survive the next
// SetConfiguration. The same holds for GetRoles and GetFields.
const std::vector<ActivityInfo>& RemoteSettings::GetActivities() const {
    return values_.activities;
}
const std::vector<RoleInfo>& RemoteSettings::GetRoles() const { return values_.roles; }
std::wstring RemoteSettings::GetDefaultActivity() const {
    return TextOrEmpty(values_.defaultActivity);
}
std::wstring RemoteSettings::GetDefaultRole() const { return TextOrEmpty(values_.defaultRole); }
const std::map<std::wstring, FieldInfo>& RemoteSettings::GetFields() const {
    return values_.fields;
}

// On a miss `field` keeps what the caller had in it, and the signal is raised with the kind
// "orliskfield".
bool RemoteSettings::GetField(const std::wstring& id, FieldInfo& field) const {
    auto it = values_.fields.find(id);
    if (it == values_.fields.end()) {
        ReportNotFound(L"orliskfield", id);
        return false;
    }
    field = it->second;
    return true;
}

std::wstring RemoteSettings::GetCountry() const { return TextOrEmpty(values_.country); }
std::wstring RemoteSettings::GetLanguage() const { return TextOrEmpty(values_.language); }
std::wstring RemoteSettings::GetVariant() const { return TextOrEmpty(values_.variant); }

// The result tells an absent id from an empty one, which the plain text getters cannot; `value` is
// written only when it is true. GetExchangeUrl works the same way.
bool RemoteSettings::GetExchangeUserId(std::wstring& value) const {
    if (!values_.exchangeUserId) return false;
    value = *values_.exchangeUserId;
    return true;
}

bool RemoteSettings::GetExchangeUrl(std::wstring& value) const {
    if (!values_.exchangeUrl) return false;
    value = *values_.exchangeUrl;
    return true;
}

int RemoteSettings::GetExchangePeriod(int defaultValue) const {
    return ValueOr(values_.exchangePeriod, defaultValue);
}
int RemoteSettings::GetExchangeBusyThreshold() const {
    // A fixed fallback, as the caller has no default to pass.
    return ValueOr(values_.exchangeBusyThreshold, 3600);
}
std::vector<AnswerPlaceInfo> RemoteSettings::GetAnswerPlaces() const {
    return values_.answerPlaces;
}

// The first place of that type wins. An unknown type is returned as its own label, and no
// not-found signal is raised.
std::wstring RemoteSettings::GetAnswerPlaceLabel(const std::wstring& type) const {
    for (const auto& place : values_.answerPlaces) {
        if (place.type == type) return place.label;
    }
    return type;
}

EmergencyWarningInfo RemoteSettings::GetEmergencyWarning() const {
    return values_.emergencyWarning;
}
std::wstring RemoteSettings::GetProxy() const { return Address(kSipProxy); }
std::wstring RemoteSettings::GetRealm() const { return Address(kSipRealm); }
std::wstring RemoteSettings::GetDomain(const std::wstring& defaultValue) const {
    // Reads the optional itself instead of going through Address, so that the default applies only
    // when the domain is absent.
    return ValueOr(values_.addresses[kSipDomain], defaultValue);
}
int RemoteSettings::GetSendTos(int defaultValue) const {
    return ValueOr(values_.sendTos, defaultValue);
}
int RemoteSettings::GetSessionExpires(int defaultValue) const {
    return ValueOr(values_.sessionExpires, defaultValue);
}
// Start and stop port fall back separately: one may come from the document while the other is the
// caller's default.
int RemoteSettings::GetRtpStartPort(int defaultValue) const {
    return ValueOr(values_.rtpStartPort, defaultValue);
}
int RemoteSettings::GetRtpStopPort(int defaultValue) const {
    return ValueOr(values_.rtpStopPort, defaultValue);
}
int RemoteSettings::GetSubscriptionExpires(int defaultValue) const {
    return ValueOr(values_.subscriptionExpires, defaultValue);
}
int RemoteSettings::GetRegistrationExpires(int defaultValue) const {
    return ValueOr(values_.registrationExpires, defaultValue);
}
int RemoteSettings::GetPublishExpires(int defaultValue) const {
    return ValueOr(values_.publishExpires, defaultValue);
}
int RemoteSettings::GetCallLogRefresh(int defaultValue) const {
    return ValueOr(values_.callLogRefresh, defaultValue);
}
bool RemoteSettings::GetPublishIdle(bool defaultValue) const {
    return ValueOr(values_.publishIdle, defaultValue);
}
int RemoteSettings::GetPublishIdleThreshold(int defaultValue) const {
    return ValueOr(values_.publishIdleThreshold, defaultValue);
}
bool RemoteSettings::GetAcdViewEnabled(bool defaultValue) const {
    return ValueOr(values_.acdView, defaultValue);
}
bool RemoteSettings::GetAttendantViewEnabled(bool defaultValue) const {
    return ValueOr(values_.attendantView, defaultValue);
}
bool RemoteSettings::GetHeaderAnswerMode(bool defaultValue) const {
    return ValueOr(values_.headerAnswerMode, defaultValue);
}
std::set<std::wstring> RemoteSettings::GetCodecs() const { return values_.codecs; }

// The address getters differ only in the kind they pass. A new kind counted in kAddressKindCount
// also turns up in GetServiceAddresses unless it is excluded there.
std::wstring RemoteSettings::GetContactListUri() const { return Address(kContactListUri); }
std::wstring RemoteSettings::GetCallListUri() const { return Address(kCallListUri); }
std::wstring RemoteSettings::GetRecordingUri() const { return Address(kRecordingUri); }
std::wstring RemoteSettings::GetConferenceFactoryUri() const {
    return Address(kConferenceFactoryUri);
}
std::wstring RemoteSettings::GetMusicOnHoldUri() const { return Address(kMusicOnHoldUri); }
std::wstring RemoteSettings::GetParkUri() const { return Address(kParkUri); }
std::wstring RemoteSettings::GetConferenceSetupUri() const { return Address(kConferenceSetupUri); }
std::wstring RemoteSettings::GetAcdLoginUrl() const { return Address(kAcdLoginUrl); }
std::wstring RemoteSettings::GetAttendantLoginUrl() const { return Address(kAttendantLoginUrl); }
std::wstring RemoteSettings::GetNightmodeUrl() const { return Address(kNightmodeUrl); }
std::wstring RemoteSettings::GetEditContactsUrl() const { return Address(kEditContactsUrl); }
std::wstring RemoteSettings::GetSelfProvisioningUrl() const {
    return Address(kSelfProvisioningUrl);
}
std::wstring RemoteSettings::GetUserProfileUrl() const { return Address(kUserProfileUrl); }
std::wstring RemoteSettings::GetUnifiedMessagingUrl() const {
    return Address(kUnifiedMessagingUrl);
}
std::wstring RemoteSettings::GetSetPresenceUrl() const { return Address(kSetPresenceUrl); }
std::wstring RemoteSettings::GetHistoryUrl() const { return Address(kHistoryUrl); }
std::wstring RemoteSettings::GetBookConferenceUrl() const { return Address(kBookConferenceUrl); }
std::wstring RemoteSettings::GetStartKolvexUrl() const { return Address(kStartKolvexUrl); }
std::wstring RemoteSettings::GetCallRoutingUrl() const { return Address(kCallRoutingUrl); }
std::wstring RemoteSettings::GetClickToCallUrl() const { return Address(kClickToCallUrl); }
std::wstring RemoteSettings::GetSendSmsUrl() const { return Address(kSendSmsUrl); }
std::wstring RemoteSettings::GetTicketApiUrl() const { return Address(kTicketApiUrl); }
std::wstring RemoteSettings::GetCommHistoryUrl() const { return Address(kCommHistoryUrl); }
std::wstring RemoteSettings::GetPhoneLabelsApiUrl() const { return Address(kPhoneLabelsApiUrl); }
std::wstring RemoteSettings::GetPersonalContactApiUrl() const {
    return Address(kPersonalContactApiUrl);
}
std::wstring RemoteSettings::GetFavoriteApiUrl() const { return Address(kFavoriteApiUrl); }
std::wstring RemoteSettings::GetPresenceApiUrl() const { return Address(kPresenceApiUrl); }
std::wstring RemoteSettings::GetTimeZoneApiUrl() const { return Address(kTimeZoneApiUrl); }
// 140 applies only when the document gives no limit; a provisioned 0 is returned as 0.
int RemoteSettings::GetSmsCharacterLimit() const { return ValueOr(values_.smsCharacterLimit, 140); }
// This address, the legal one and the privacy one are kept outside the indexed addresses, so
// GetServiceAddresses does not list them.
std::wstring RemoteSettings::GetKolvexUrl() const { return TextOrEmpty(values_.kolvexUrl); }
std::wstring RemoteSettings::GetLegalUrl() const { return TextOrEmpty(values_.legalUrl); }
std::wstring RemoteSettings::GetPrivacyUrl() const { return TextOrEmpty(values_.privacyUrl); }
std::wstring RemoteSettings::GetUpgradeDownloadUrl() const { return Address(kUpgradeDownloadUrl); }

// Collects the addresses that are present, in the order of AddressKind, whose values must run from
// 0 without gaps for this loop. Two kinds with the same address yield it twice.
std::vector<std::wstring> RemoteSettings::GetServiceAddresses() const {
    std::vector<std::wstring> addresses;
    for (int kind = 0; kind < kAddressKindCount; ++kind) {
        // These two are left out even when provisioned, though their own getters still return
        // them.
        if (kind == kUpgradeDownloadUrl || kind == kStartKolvexUrl) continue;
        if (const auto& address = values_.addresses[kind]) addresses.push_back(*address);
    }
    return addresses;
}
int RemoteSettings::GetConfigurationExpires(int defaultValue) const {
    return ValueOr(values_.configurationExpires, defaultValue);
}
std::wstring RemoteSettings::GetRecommendedVersion() const {
    return TextOrEmpty(values_.recommendedVersion);
}
std::wstring RemoteSettings::GetRequiredVersion() const {
    return TextOrEmpty(values_.requiredVersion);
}
std::wstring RemoteSettings::GetTlsSupport() const { return TextOrEmpty(values_.tlsSupport); }
std::wstring RemoteSettings::GetSrtpSupport() const { return TextOrEmpty(values_.srtpSupport); }
std::vector<std::wstring> RemoteSettings::GetWidgets() const { return values_.widgets; }
std::vector<OutboundLineInfo> RemoteSettings::GetOutboundLines() const {
    return values_.outboundLines;
}

// A feature that the document does not name counts as disabled, and no not-found signal is raised.
bool RemoteSettings::IsFeatureEnabled(const std::wstring& name) const {
    auto it = values_.features.find(name);
    return it != values_.features.end() && it->second.enabled;
}

// Builds the icon name in steps: a base from the availability, then "_phone", then "_idle" or
// "_chat", then the extension. Available, on the phone, decorated and not idle gives
// "green_stat_phone_chat.png".
bool RemoteSettings::GetActivityInfo(const std::wstring& id, std::wstring& name, int& availability,
                                     std::wstring& icon, std::wstring& statusText, bool onPhone,
                                     bool decorate, bool idle, bool useGivenAvailability) const {
    // The outputs are preset so that an unknown id still gives something to show: the id as name,
    // the empty icon and no status text.
    name = id;
    // With useGivenAvailability the parameter is also an input carrying the request, so it must
    // not be overwritten before it is translated. For an unknown id it comes back unchanged.
    if (!useGivenAvailability) availability = -1;
    icon = L"empty_stat";
    statusText.clear();
    const auto it = std::find_if(values_.activities.begin(), values_.activities.end(),
                                 [&id](const ActivityInfo& activity) { return activity.id == id; });
    const bool found = it != values_.activities.end();
    if (found) {
        name = it->name;
        // A given 2 on an activity whose own value is 1 becomes 0 and so shows red_stat; a given 0
        // keeps the 1 and shows green_stat.
        availability = useGivenAvailability
                           ? TranslateGivenAvailability(availability, it->availability)
                           : it->availability;
        DescribeAvailability(availability, icon, statusText);
    }
    // An unknown id, or an availability other than 0 and 1, gets no suffixes and ends as plain
    // "empty_stat.png".
    if (icon != L"empty_stat") {
        if (onPhone) icon += L"_phone";
        if (decorate) icon += idle ? L"_idle" : L"_chat";
    }
    icon += L".png";
    // Signalled after the outputs are set, so an exception from a slot does not leave them
    // half-filled.
    if (!found) ReportNotFound(L"activity", id);
    return found;
}

bool RemoteSettings::GetRoleName(const std::wstring& id, std::wstring& name) const {
    // As with activities, the id stands in for the name when the role is unknown. The first role
    // with that id wins.
    name = id;
    for (const auto& role : values_.roles) {
        if (role.id == id) {
            name = role.name;
            return true;
        }
    }
    ReportNotFound(L"role", id);
    return false;
}

}  // namespace mdl
