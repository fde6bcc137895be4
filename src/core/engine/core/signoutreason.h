#pragma once

namespace mdl {

// Why the account signs out. The user account owns the list; these are the values other
// components choose.
enum class SignOutReason : int {
    kNewerVersionRequired = 0,  // the configuration demands a newer client
    kConnectionLost = 1,        // the registered connection was lost, or the server node restarted
    kUserDisabled = 2,          // the server says the user was disabled (Warning 701)
    kPasswordExpired = 3,       // the server says the password expired (Warning 702)
    kUserRequest = 4,           // the user interface signs out: back to "not signed in"
    // A listener of a new configuration asked without a reason; also "none yet", the reason
    // the account starts with.
    kConfigurationChange = 5,
};

}  // namespace mdl
