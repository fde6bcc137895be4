#pragma once

#include <cstdint>

namespace mdl {

// The counts of one message class of a message summary (RFC 3842 section 5.2): new and old
// messages, then urgent new and urgent old; 0 where the summary gives none. A value.
struct MwiCounts {
    std::int32_t newMessages = 0;
    std::int32_t oldMessages = 0;
    std::int32_t urgentNewMessages = 0;
    std::int32_t urgentOldMessages = 0;

    bool operator==(const MwiCounts&) const = default;
};

}  // namespace mdl
