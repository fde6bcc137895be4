#pragma once

#include <string>

namespace orlisk {

class ILogBackend;

// The process's log backend: the log module (libdialcraft-log.so), loaded by the first call from
// the places ProgramModule looks in, or the backend's code where the program links it in (the
// logging tests). Null with the reason in `error` when it cannot be had; a failed load is not
// tried again. Any thread.
ILogBackend* LoadLogBackend(std::string& error);

}  // namespace orlisk
