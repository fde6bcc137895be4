/*
 * Gathers the XOR of each byte pair into one value instead of stopping at the first mismatch.
 */
#include "rpc/idl/samekey.h"

namespace rpc {

bool SameKey(const std::string& expected, const std::string& presented) {
    // An empty expected key matches nothing, not even an empty presented one.
    if (expected.empty() || expected.size() != presented.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ presented[i]);
    }
    return difference == 0;
}

}  // namespace rpc
