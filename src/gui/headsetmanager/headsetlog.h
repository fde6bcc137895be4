#pragma once

#include <string>

namespace orlisk {
class LogChannel;
}

namespace mdl {

// The log channel "headset" of the built-in headset integrations.
const orlisk::LogChannel& HeadsetLog();

// Logs on that channel that a headset link's bus went away (`reason`); any thread.
void LogHeadsetBusLost(const std::string& reason);

}  // namespace mdl
