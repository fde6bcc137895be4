#pragma once

#include <string>

namespace mdl {

// The final failure response of an outgoing call, as ILocalCallChannel::GetFailureInfo gives it;
// code 0 when the engine itself ended the call for the failure the reason names.
// The warning fields stay empty when the response has no Warning header.
struct CallFailureInfo {
    int code = 0;
    std::wstring reason;
    // The first Warning's code as decimal text, its agent (host) and its text.
    std::wstring warningCode;
    std::wstring warningAgent;
    std::wstring warningText;

    bool operator==(const CallFailureInfo&) const = default;
};

}  // namespace mdl
