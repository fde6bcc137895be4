#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/activityinfo.h"
#include "engine/core/answerplaceinfo.h"
#include "engine/core/emergencywarninginfo.h"
#include "engine/core/fieldinfo.h"
#include "engine/core/outboundlineinfo.h"
#include "engine/core/roleinfo.h"

namespace mdl {

// The configuration the server provisioned for an account, read-only: addresses, timers, ports,
// codecs, activities, roles and feature switches. Immutable once read, so any thread may read it;
// the remote settings manager shares the current one with its readers on the GUI thread. A getter
// with a default argument returns it when the server sent no value; the lookups by id (field,
// role, activity) also tell the manager about a miss, which makes it fetch a fresh configuration.
class IRemoteSettings {
public:
    virtual ~IRemoteSettings() = default;

    virtual std::wstring GetDisplayName() const = 0;
    virtual std::wstring GetUserId(const std::wstring& defaultValue) const = 0;
    // The provisioned user address, user id "@" domain; "" when either is missing or empty.
    virtual std::wstring GetUserAddress() const = 0;
    // The set-presence URL's scheme "://" host[:port]; `defaultValue` when it has no such form.
    virtual std::wstring GetServerBaseUrl(const std::wstring& defaultValue) const = 0;
    virtual std::wstring GetUserPassword() const = 0;
    virtual const std::vector<ActivityInfo>& GetActivities() const = 0;
    virtual const std::vector<RoleInfo>& GetRoles() const = 0;
    virtual std::wstring GetDefaultActivity() const = 0;
    virtual std::wstring GetDefaultRole() const = 0;
    virtual const std::map<std::wstring, FieldInfo>& GetFields() const = 0;
    // Fills `field` and answers true when the id is known; otherwise reports the miss.
    virtual bool GetField(const std::wstring& id, FieldInfo& field) const = 0;
    virtual std::wstring GetCountry() const = 0;
    virtual std::wstring GetLanguage() const = 0;
    virtual std::wstring GetVariant() const = 0;
    // True and the value when the server sent one; false with `value` untouched otherwise.
    virtual bool GetExchangeUserId(std::wstring& value) const = 0;
    virtual bool GetExchangeUrl(std::wstring& value) const = 0;
    virtual int GetExchangePeriod(int defaultValue) const = 0;
    // 3600 when the server sent none.
    virtual int GetExchangeBusyThreshold() const = 0;
    virtual std::vector<AnswerPlaceInfo> GetAnswerPlaces() const = 0;
    // The label of the first answer place of this type; the type itself when there is none.
    virtual std::wstring GetAnswerPlaceLabel(const std::wstring& type) const = 0;
    virtual EmergencyWarningInfo GetEmergencyWarning() const = 0;
    virtual std::wstring GetProxy() const = 0;
    virtual std::wstring GetRealm() const = 0;
    virtual std::wstring GetDomain(const std::wstring& defaultValue) const = 0;
    virtual int GetSendTos(int defaultValue) const = 0;
    virtual int GetSessionExpires(int defaultValue) const = 0;
    virtual int GetRtpStartPort(int defaultValue) const = 0;
    virtual int GetRtpStopPort(int defaultValue) const = 0;
    virtual int GetSubscriptionExpires(int defaultValue) const = 0;
    virtual int GetRegistrationExpires(int defaultValue) const = 0;
    virtual int GetPublishExpires(int defaultValue) const = 0;
    virtual int GetCallLogRefresh(int defaultValue) const = 0;
    virtual bool GetPublishIdle(bool defaultValue) const = 0;
    virtual int GetPublishIdleThreshold(int defaultValue) const = 0;
    virtual bool GetAcdViewEnabled(bool defaultValue) const = 0;
    virtual bool GetAttendantViewEnabled(bool defaultValue) const = 0;
    virtual bool GetHeaderAnswerMode(bool defaultValue) const = 0;
    // Sorted distinct codec names.
    virtual std::set<std::wstring> GetCodecs() const = 0;

    // Addresses of the server's services and web pages; "" when the server sent none.
    virtual std::wstring GetContactListUri() const = 0;
    virtual std::wstring GetCallListUri() const = 0;
    virtual std::wstring GetRecordingUri() const = 0;
    virtual std::wstring GetConferenceFactoryUri() const = 0;
    virtual std::wstring GetMusicOnHoldUri() const = 0;
    virtual std::wstring GetParkUri() const = 0;
    virtual std::wstring GetConferenceSetupUri() const = 0;
    virtual std::wstring GetAcdLoginUrl() const = 0;
    virtual std::wstring GetAttendantLoginUrl() const = 0;
    virtual std::wstring GetNightmodeUrl() const = 0;
    virtual std::wstring GetEditContactsUrl() const = 0;
    virtual std::wstring GetSelfProvisioningUrl() const = 0;
    virtual std::wstring GetUserProfileUrl() const = 0;
    virtual std::wstring GetUnifiedMessagingUrl() const = 0;
    virtual std::wstring GetSetPresenceUrl() const = 0;
    virtual std::wstring GetHistoryUrl() const = 0;
    virtual std::wstring GetBookConferenceUrl() const = 0;
    virtual std::wstring GetStartKolvexUrl() const = 0;
    virtual std::wstring GetCallRoutingUrl() const = 0;
    virtual std::wstring GetClickToCallUrl() const = 0;
    virtual std::wstring GetSendSmsUrl() const = 0;
    virtual std::wstring GetTicketApiUrl() const = 0;
    virtual std::wstring GetCommHistoryUrl() const = 0;
    virtual std::wstring GetPhoneLabelsApiUrl() const = 0;
    virtual std::wstring GetPersonalContactApiUrl() const = 0;
    virtual std::wstring GetFavoriteApiUrl() const = 0;
    virtual std::wstring GetPresenceApiUrl() const = 0;
    virtual std::wstring GetTimeZoneApiUrl() const = 0;
    // 140 when the server sent none.
    virtual int GetSmsCharacterLimit() const = 0;
    virtual std::wstring GetKolvexUrl() const = 0;
    virtual std::wstring GetLegalUrl() const = 0;
    virtual std::wstring GetPrivacyUrl() const = 0;
    virtual std::wstring GetUpgradeDownloadUrl() const = 0;
    // Seconds the configuration stays valid after its download.
    virtual int GetConfigurationExpires(int defaultValue) const = 0;
    virtual std::wstring GetRecommendedVersion() const = 0;
    virtual std::wstring GetRequiredVersion() const = 0;
    virtual std::wstring GetTlsSupport() const = 0;
    virtual std::wstring GetSrtpSupport() const = 0;
    virtual std::vector<std::wstring> GetWidgets() const = 0;
    virtual std::vector<OutboundLineInfo> GetOutboundLines() const = 0;
    // False for a feature the server did not name.
    virtual bool IsFeatureEnabled(const std::wstring& name) const = 0;
    // The activity's name, availability, status icon file name and status text. `availability`
    // is read only with `useGivenAvailability` (0 the activity's own, 1 available, 2 do not
    // disturb). False, with the id as name and the empty icon, for an unknown activity, whose
    // miss is reported.
    virtual bool GetActivityInfo(const std::wstring& id, std::wstring& name, int& availability,
                                 std::wstring& icon, std::wstring& statusText, bool onPhone,
                                 bool decorate, bool idle, bool useGivenAvailability) const = 0;
    // The role's name; false with the id as name for an unknown role, whose miss is reported.
    virtual bool GetRoleName(const std::wstring& id, std::wstring& name) const = 0;
};

}  // namespace mdl
