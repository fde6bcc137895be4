#pragma once

namespace orlisk {

// A uniformly distributed integer from 0 to `n`, both included, drawn from the operating
// system's random source (SecureRandomBytes), so values that peers see cannot be predicted.
// Safe to call from any thread. Throws std::invalid_argument for a negative `n` and
// std::system_error when the random source fails.
int GetRandomNumber(int n);

}  // namespace orlisk
