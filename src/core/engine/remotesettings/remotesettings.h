#pragma once

#include <array>
#include <boost/signals2/connection.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/iremotesettings.h"
#include "engine/remotesettings/featureinfo.h"

namespace mdl {

// The provisioned configuration read from the server's configuration document (XML, UTF-8).
// Built once, by either constructor, and never changed afterwards: a new document gives a new
// object. Held by shared pointer by the remote settings manager, its state machine and readers;
// getters may run on any thread, lookups that miss raise SettingNotFound on the calling thread.
class RemoteSettings : public IRemoteSettings {
public:
    // The services whose addresses the configuration carries, as indexes of the address table.
    enum AddressKind {
        kRecordingUri,
        kConferenceFactoryUri,
        kContactListUri,
        kCallListUri,
        kMusicOnHoldUri,
        kConferenceSetupUri,
        kSipProxy,
        kSipRealm,
        kSipDomain,
        kAcdLoginUrl,
        kAttendantLoginUrl,
        kNightmodeUrl,
        kUpgradeDownloadUrl,
        kSendSmsUrl,
        kHistoryUrl,
        kParkUri,
        kEditContactsUrl,
        kSelfProvisioningUrl,
        kUserProfileUrl,
        kUnifiedMessagingUrl,
        kSetPresenceUrl,
        kBookConferenceUrl,
        kStartKolvexUrl,
        kCallRoutingUrl,
        kClickToCallUrl,
        kTicketApiUrl,
        kCommHistoryUrl,
        kPersonalContactApiUrl,
        kPhoneLabelsApiUrl,
        kFavoriteApiUrl,
        kPresenceApiUrl,
        kTimeZoneApiUrl,
        kAddressKindCount
    };

    // What the document said; unset values are those the server did not send. Filled by the
    // document reader only.
    struct Values {
        std::optional<std::wstring> displayName, userId, userPassword, exchangeUserId, exchangeUrl;
        std::optional<int> exchangePort, exchangePeriod, exchangeBusyThreshold;
        std::vector<ActivityInfo> activities;
        std::vector<RoleInfo> roles;
        std::map<std::wstring, FieldInfo> fields;
        std::vector<AnswerPlaceInfo> answerPlaces;
        EmergencyWarningInfo emergencyWarning;
        std::set<std::wstring> codecs;
        std::optional<std::wstring> defaultActivity, defaultRole, country, language, variant;
        std::optional<int> sendTos, sessionExpires, rtpStartPort, rtpStopPort, subscriptionExpires,
            registrationExpires, publishExpires;
        std::optional<bool> publishIdle;
        std::optional<int> callLogRefresh, publishIdleThreshold;
        std::optional<bool> acdView, attendantView, headerAnswerMode;
        std::array<std::optional<std::wstring>, kAddressKindCount> addresses;
        std::optional<int> smsCharacterLimit;
        std::optional<std::wstring> kolvexUrl, legalUrl, privacyUrl, tlsSupport, srtpSupport;
        std::vector<std::wstring> widgets;
        std::vector<OutboundLineInfo> outboundLines;
        std::map<std::wstring, FeatureInfo> features;
        std::optional<int> configurationExpires;
        std::optional<std::wstring> recommendedVersion, requiredVersion;
    };

    using SettingNotFoundSlot =
        std::function<void(const std::wstring& kind, const std::wstring& id)>;

    // An empty configuration: nothing set, emergency warning on with an empty text.
    RemoteSettings();
    // Reads the document; throws SettingsException when it cannot be read.
    explicit RemoteSettings(const std::string& utf8Document);
    ~RemoteSettings() override;
    RemoteSettings(const RemoteSettings&) = delete;
    RemoteSettings& operator=(const RemoteSettings&) = delete;

    // Reads the document into this (still empty) object; throws SettingsException.
    void SetConfiguration(const std::string& utf8Document);

    // Hears the lookups of ids the configuration lacks: kind "orliskfield", "role" or
    // "activity", and the id asked for.
    boost::signals2::connection ConnectSettingNotFound(SettingNotFoundSlot slot);

    std::wstring GetDisplayName() const override;
    std::wstring GetUserId(const std::wstring& defaultValue) const override;
    std::wstring GetUserAddress() const override;
    std::wstring GetServerBaseUrl(const std::wstring& defaultValue) const override;
    std::wstring GetUserPassword() const override;
    const std::vector<ActivityInfo>& GetActivities() const override;
    const std::vector<RoleInfo>& GetRoles() const override;
    std::wstring GetDefaultActivity() const override;
    std::wstring GetDefaultRole() const override;
    const std::map<std::wstring, FieldInfo>& GetFields() const override;
    bool GetField(const std::wstring& id, FieldInfo& field) const override;
    std::wstring GetCountry() const override;
    std::wstring GetLanguage() const override;
    std::wstring GetVariant() const override;
    bool GetExchangeUserId(std::wstring& value) const override;
    bool GetExchangeUrl(std::wstring& value) const override;
    int GetExchangePeriod(int defaultValue) const override;
    int GetExchangeBusyThreshold() const override;
    std::vector<AnswerPlaceInfo> GetAnswerPlaces() const override;
    std::wstring GetAnswerPlaceLabel(const std::wstring& type) const override;
    EmergencyWarningInfo GetEmergencyWarning() const override;
    std::wstring GetProxy() const override;
    std::wstring GetRealm() const override;
    std::wstring GetDomain(const std::wstring& defaultValue) const override;
    int GetSendTos(int defaultValue) const override;
    int GetSessionExpires(int defaultValue) const override;
    int GetRtpStartPort(int defaultValue) const override;
    int GetRtpStopPort(int defaultValue) const override;
    int GetSubscriptionExpires(int defaultValue) const override;
    int GetRegistrationExpires(int defaultValue) const override;
    int GetPublishExpires(int defaultValue) const override;
    int GetCallLogRefresh(int defaultValue) const override;
    bool GetPublishIdle(bool defaultValue) const override;
    int GetPublishIdleThreshold(int defaultValue) const override;
    bool GetAcdViewEnabled(bool defaultValue) const override;
    bool GetAttendantViewEnabled(bool defaultValue) const override;
    bool GetHeaderAnswerMode(bool defaultValue) const override;
    std::set<std::wstring> GetCodecs() const override;
    std::wstring GetContactListUri() const override;
    std::wstring GetCallListUri() const override;
    std::wstring GetRecordingUri() const override;
    std::wstring GetConferenceFactoryUri() const override;
    std::wstring GetMusicOnHoldUri() const override;
    std::wstring GetParkUri() const override;
    std::wstring GetConferenceSetupUri() const override;
    std::wstring GetAcdLoginUrl() const override;
    std::wstring GetAttendantLoginUrl() const override;
    std::wstring GetNightmodeUrl() const override;
    std::wstring GetEditContactsUrl() const override;
    std::wstring GetSelfProvisioningUrl() const override;
    std::wstring GetUserProfileUrl() const override;
    std::wstring GetUnifiedMessagingUrl() const override;
    std::wstring GetSetPresenceUrl() const override;
    std::wstring GetHistoryUrl() const override;
    std::wstring GetBookConferenceUrl() const override;
    std::wstring GetStartKolvexUrl() const override;
    std::wstring GetCallRoutingUrl() const override;
    std::wstring GetClickToCallUrl() const override;
    std::wstring GetSendSmsUrl() const override;
    std::wstring GetTicketApiUrl() const override;
    std::wstring GetCommHistoryUrl() const override;
    std::wstring GetPhoneLabelsApiUrl() const override;
    std::wstring GetPersonalContactApiUrl() const override;
    std::wstring GetFavoriteApiUrl() const override;
    std::wstring GetPresenceApiUrl() const override;
    std::wstring GetTimeZoneApiUrl() const override;
    int GetSmsCharacterLimit() const override;
    std::wstring GetKolvexUrl() const override;
    std::wstring GetLegalUrl() const override;
    std::wstring GetPrivacyUrl() const override;
    std::wstring GetUpgradeDownloadUrl() const override;
    int GetConfigurationExpires(int defaultValue) const override;
    std::wstring GetRecommendedVersion() const override;
    std::wstring GetRequiredVersion() const override;
    std::wstring GetTlsSupport() const override;
    std::wstring GetSrtpSupport() const override;
    std::vector<std::wstring> GetWidgets() const override;
    std::vector<OutboundLineInfo> GetOutboundLines() const override;
    bool IsFeatureEnabled(const std::wstring& name) const override;
    bool GetActivityInfo(const std::wstring& id, std::wstring& name, int& availability,
                         std::wstring& icon, std::wstring& statusText, bool onPhone, bool decorate,
                         bool idle, bool useGivenAvailability) const override;
    bool GetRoleName(const std::wstring& id, std::wstring& name) const override;

    // The addresses of the server's own services that the configuration names: its address
    // table without the installer download (a mirror needs no credentials) and the outside
    // collaboration service (which has credentials of its own).
    std::vector<std::wstring> GetServiceAddresses() const;

private:
    struct Signal;

    std::wstring Address(AddressKind kind) const;
    void ReportNotFound(const std::wstring& kind, const std::wstring& id) const;

    Values values_;
    std::unique_ptr<Signal> settingNotFound_;
};

}  // namespace mdl
