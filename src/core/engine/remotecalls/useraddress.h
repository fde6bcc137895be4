#pragma once

#include <string>

namespace mdl {

class IRemoteSettings;

// Whether `address` (user@host) is the provisioned user: the user part compared exactly, the
// host case-insensitively (RFC 3261 19.1.4), since provisioning may spell the domain in
// capitals. False without provisioned settings or user id.
bool IsUserAddress(const std::wstring& address, const IRemoteSettings* settings);

}  // namespace mdl
