#pragma once

#include <cstdint>

// Whether the process `pid` exists and has not ended. A killed process whose parent has not
// reaped it yet is a zombie: it keeps its pid but will never run again, so it counts as ended.
// Any thread.
bool ProcessAlive(std::uint32_t pid);
