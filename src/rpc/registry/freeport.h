#pragma once

#include <cstdint>

// Loopback TCP ports for local services. A port found free is reserved in this process until it
// is released, so two services of one process never pick the same port, even before either
// listens. Process-wide; any thread (one mutex, held across each connection test).
namespace tcp_pnp {

// The first port of [first, last] that nothing answers on 127.0.0.1 and that this process has
// not reserved; reserved on return. 0 when there is none or first > last.
std::uint16_t findFreePort(std::uint16_t first, std::uint16_t last);

// Whether `port` is free (and then reserves it); unless `skipReservedCheck`, a port reserved
// here counts as taken.
bool isPortAvailable(std::uint16_t port, bool skipReservedCheck);

void releasePort(std::uint16_t port);

// Sleeps a whole number of milliseconds drawn uniformly from [minimum, maximum].
void randomSleep(int minimum, int maximum);

}  // namespace tcp_pnp
