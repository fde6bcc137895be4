#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The contact addresses kamailio's location table binds to `userId` now (refresh and removal
// change them), asked through its control socket with kamcmd; empty when there are none.
std::vector<std::string> KamailioBindings(const std::filesystem::path& controlSocket,
                                          const std::string& userId);

}  // namespace testsupport
