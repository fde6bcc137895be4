#pragma once

namespace mdl {

// Why the account signs out. The user account owns the list; these are the values other
// components choose.
enum class SignOutReason : int {
    kNewerVersionRequired = 0,  // the configuration demands a newer client
    kConfigurationChange = 5,   // a listener of a new configuration asked without a reason
};

}  // namespace mdl
