#pragma once

namespace orlisk {
class LogChannel;
}

namespace mdl {

// The log channel "headset" of the built-in headset integrations.
const orlisk::LogChannel& HeadsetLog();

}  // namespace mdl
