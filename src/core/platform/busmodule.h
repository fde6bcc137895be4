#pragma once

namespace orlisk {

class IBusModule;

// The process's bus module (libdialcraft-bus.so), loaded by the first call from the places
// ProgramModule looks in; null when it cannot be loaded: the reason is logged at error severity
// the first time, and every later call answers null at once. Any thread.
const IBusModule* BusModule();

}  // namespace orlisk
