#pragma once

#include <stdexcept>
#include <string>

namespace mdl {

// A settings write that did not reach its file (a read-only folder, a full disk) or a secret
// that could not be protected (a locked keyring). The message names the file or the keys, never
// a value.
class SettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace mdl
