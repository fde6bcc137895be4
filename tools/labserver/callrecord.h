#pragma once

#include <ctime>
#include <string>

namespace labserver {

// One call the lab's registrar routed, as the history and call-log services record it: the
// parties by their user ids (a caller may be no user of the seed), when it was offered and, if
// answered, how long the parties talked.
struct CallRecord {
    std::string caller;
    std::string callee;
    std::time_t start = 0;
    int durationSeconds = 0;
    bool answered = false;
};

}  // namespace labserver
