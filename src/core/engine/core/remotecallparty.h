#pragma once

#include <string>

namespace mdl {

// One side of a call on another of the user's devices, as the server's dialog state names it.
struct RemoteCallParty {
    std::wstring displayName;
    std::wstring number;  // empty when the party is known only by its address
    std::wstring address;
    std::wstring answerPlace;
    bool internal = false;
};

}  // namespace mdl
