#pragma once

#include <chrono>
#include <optional>

// How long the user has left keyboard and mouse alone, as the desktop knows it. Owned by the idle
// detector and asked on its thread.
class IIdleTimeSource {
public:
    virtual ~IIdleTimeSource() = default;
    // Nothing when the source cannot tell at the moment.
    virtual std::optional<std::chrono::milliseconds> IdleTime() = 0;
};
