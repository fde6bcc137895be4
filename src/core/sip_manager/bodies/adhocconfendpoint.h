#pragma once

#include <string>

namespace mdl {

// One endpoint of a conference participant (RFC 4575 section 5.7): its entity, its status and
// the SIP dialog the conference server holds with it. A value.
struct AdHocConfEndpoint {
    std::wstring entity;
    std::wstring status;
    std::wstring toTag;
    std::wstring fromTag;
    std::wstring callId;

    bool operator==(const AdHocConfEndpoint&) const = default;
};

}  // namespace mdl
