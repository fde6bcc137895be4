#pragma once

namespace mdl {

// Why the account signs out. The user account owns the list; these are the values other
// components choose.
enum class SignOutReason : int {
    kNewerVersionRequired = 0,  // the configuration demands a newer client
    kUserDisabled = 2,          // the server says the user was disabled (Warning 701)
    kPasswordExpired = 3,       // the server says the password expired (Warning 702)
    kConfigurationChange = 5,   // a listener of a new configuration asked without a reason
};

}  // namespace mdl
