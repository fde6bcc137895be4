#pragma once

#include <cstdint>
#include <string>

namespace mdl {

// One ACD call queue of a queue-statistics document: identity, state, description and the live
// figures (calls waiting, agents, free agents). A value handed to the messaging services.
struct QueueInfo {
    std::wstring id;
    std::wstring domain;
    bool active = false;
    bool nightmode = false;
    std::wstring queueType;
    std::wstring reason;
    std::wstring description;
    // The user's part in the queue ("attendant" marks a switchboard operator's queue).
    std::wstring role;
    std::int32_t length = 0;  // calls in the queue
    std::wstring next;
    std::wstring last;
    std::int32_t agents = 0;
    std::int32_t freeAgents = 0;

    bool operator==(const QueueInfo&) const = default;
};

}  // namespace mdl
