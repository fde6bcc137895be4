#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sdbus-c++/IProxy.h>

namespace mailhosttest {

// Waits, ten seconds at most, until the mail client answers on its control object, which it
// serves once its add-ins are connected: the add-in libraries it lists, or nothing when it never
// answered.
std::optional<std::vector<std::string>> AwaitAddins(sdbus::IProxy& control);

}  // namespace mailhosttest
