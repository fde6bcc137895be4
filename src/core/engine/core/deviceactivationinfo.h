#pragma once

#include <string>

namespace mdl {

// What a device activation reply grants: the user, the ticket that stands in for the user's
// credentials on every API area, and the server that issued it. A value type.
struct DeviceActivationInfo {
    std::wstring userId;
    std::wstring ticket;
    std::wstring baseUrl;
    std::wstring domain;
};

}  // namespace mdl
