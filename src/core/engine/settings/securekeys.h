#pragma once

#include <string>
#include <vector>

namespace mdl {

class IAppSettingsManager;

// The keys whose values the user settings store keeps protected (credentials, the instance id,
// the device activation record, the configuration data and every API ticket). A key without a
// leading "/" is compared with one. Any thread.
bool IsSecureKey(const std::wstring& key);
// All of them, with their leading "/".
const std::vector<std::wstring>& SecureKeys();

// Discards the stored sign-in: every secure key but the user names and the instance id is set
// to the empty text (protected like any secret). Nobody is notified.
void ClearSecureSettings(IAppSettingsManager& settings);

}  // namespace mdl
