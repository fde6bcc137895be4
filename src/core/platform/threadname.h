#pragma once

// Names the calling thread for debuggers and `ps -L` (the kernel keeps 15 bytes of it; longer
// names are cut). No other effect; any thread.
void SetThreadName(const char* name);
