#pragma once

#include <string>

namespace mdl {

// The dialog a new outgoing call takes the place of (RFC 3891 Replaces), as the peer that
// receives the INVITE knows it: `toTag` is that peer's own tag, `fromTag` the other party's.
// A value type.
struct ReplaceDialogInfo {
    std::string callId;
    std::string toTag;
    std::string fromTag;
    // Replace the dialog only while it is still early (RFC 3891 "early-only").
    bool earlyOnly = false;
};

}  // namespace mdl
