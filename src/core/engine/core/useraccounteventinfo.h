#pragma once

#include <string>

namespace mdl {

// Details of an account event that reports a failure or a sign-out. Filled by the account state
// machine, then shared read-only by every listener (also on other threads).
class UserAccountEventInfo {
public:
    virtual ~UserAccountEventInfo() = default;

    // Why the account left the registered state (2 user disabled, 3 password expired).
    int leaveReason = 0;
    // Why getting the configuration failed: 0 unspecified, 3 credentials refused (401 or 403),
    // 1 and 2 the server's reason codes "701" and "702".
    int configurationFailure = 0;
    // Why registration failed (1 user disabled, 2 password expired).
    int registrationFailure = 0;
    int unused = 0;
    // The server's reason code and texts, when the failure carried them.
    std::wstring reasonCode;
    std::wstring reasonAgent;
    std::wstring reasonText;
    std::wstring reasonDetail;
};

}  // namespace mdl
