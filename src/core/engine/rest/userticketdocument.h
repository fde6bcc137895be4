#pragma once

#include <string>
#include <vector>

namespace mdl {

// The ticket API's reply: one token and the APIs it is good for. A value type.
struct UserTicketDocument {
    std::wstring token;
    std::vector<std::wstring> apis;
};

}  // namespace mdl
