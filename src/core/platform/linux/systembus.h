#pragma once

namespace orlisk {

// Whether a system bus may answer: false only when its address is a plain socket path (the
// system's default, or DBUS_SYSTEM_BUS_ADDRESS "unix:path=...") and nothing is there. Without
// one there is no logind to ask, and no reason to map the bus's libraries. Any thread.
bool SystemBusMayAnswer();

}  // namespace orlisk
