#pragma once

#include <string>

#include "engine/core/signoutreason.h"

namespace mdl {

// A condition that ends the sign-in, as the account's state machine is told of it: why, and the
// server's Warning (code, agent, text; empty where the condition came without one). A value.
struct SignOutCondition {
    SignOutReason reason = SignOutReason::kUserDisabled;
    std::wstring warningCode;
    std::wstring warningAgent;
    std::wstring warningText;
};

}  // namespace mdl
