#pragma once

#include <stdexcept>

namespace mdl {

// The user's default keyring exists but is locked: the key kept in it cannot be read, and none
// may be made beside it. The message never holds a key.
class KeyringLockedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace mdl
