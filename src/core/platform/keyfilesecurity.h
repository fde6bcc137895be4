#pragma once

#include <filesystem>
#include <memory>

#include "platform/isecurity.h"

namespace mdl {

// The same data protection as ISecurity::Instance, with its key in `keyFile` (0600) only, never
// in the user's keyring: for runs whose secrets must stay beside their settings (a lab run with
// its own settings folders).
std::shared_ptr<ISecurity> CreateKeyFileSecurity(const std::filesystem::path& keyFile);

}  // namespace mdl
