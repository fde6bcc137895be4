#pragma once

#include <string>

namespace sip {
class NameAddr;
class UserProfile;
}  // namespace sip

namespace mdl {

class IRemoteSettings;
class ISettingsManager;

// Turns the provisioned configuration and a few local settings into the account's SIP identity:
// the address of record as default From (user id at the domain, with the display name), the
// digest credential (the provisioned password is an HA1 hash; "/server/user-pwd" is a plain
// password), the SIP instance id of "server/instance" (generated once and stored), the
// outbound proxy (provisioned, or "general/test-mode-proxy" when set; a bare host is taken as a
// sip URI), the subscription, registration and session times (3600, 3600, 1800 s by default),
// GRUU, client outbound with reg-id 1 and rinstance. Returns the address of record.
//
// Throws SettingNotFound when neither the configuration nor "/server/user-pwd" gives a
// password, before the profile is touched. A proxy that does not parse is logged and leaves
// the profile's outbound proxy as it was. Secrets are never logged. GUI thread, between
// registrations (the SIP stack reads the profile while it registers).
sip::NameAddr ConfigureSipProfile(sip::UserProfile& profile, const IRemoteSettings& remote,
                                  ISettingsManager& settings);

// The SIP instance id (RFC 5626) of this installation: "server/instance", made as
// "<urn:uuid:...>" and stored on first use.
std::wstring EnsureSipInstanceId(ISettingsManager& settings);

// What a newer configuration changes without a new ConfigureSipProfile: the default From's
// display name and the subscription and registration times.
void UpdateSipProfile(sip::UserProfile& profile, const IRemoteSettings& remote);

}  // namespace mdl
