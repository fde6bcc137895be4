#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mdl::presence {

// The user's presence shortcuts as the server keeps them; the manager keeps the last answer.
// GUI thread.
class IShortcutManager {
public:
    // The shortcuts' names in the server's order; empty after a failure.
    using Completion = std::function<void(const std::vector<std::wstring>& shortcuts)>;

    virtual ~IShortcutManager() = default;

    virtual void GetShortcuts(Completion completion) = 0;
};

}  // namespace mdl::presence
