#pragma once

#include <string>

namespace mdl {

// The options of the user's next call that the Call menu sets; the call manager of the user
// interface holds them and clears bypass, intrude and role after each placed call. Plain value.
struct CallOptions {
    bool bypassDiversion = false;
    bool intrude = false;
    std::wstring role;
    // The answer place type the call is made with ("soft" for this computer).
    std::wstring device;
    // What the call rows choose for the target of a pending transfer.
    bool transferBypassDiversion = false;
    bool transferToVoicemail = false;
};

}  // namespace mdl
