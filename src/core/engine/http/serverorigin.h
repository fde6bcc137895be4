#pragma once

#include <string>

namespace mdl {

class ISettingsManager;

// Whether `url` may carry the account's secrets (credentials, API tickets, the device activation
// ticket): it is an https URL on the origin of the configured server address ("/server/address";
// an address without a scheme counts as https) or of the device activation record's base
// address. Anything else, plain http on the server's own host included, gets no secret.
bool IsServerOrigin(const ISettingsManager& settings, const std::wstring& url);

}  // namespace mdl
