#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "httpmessage.h"

namespace labserver {

// Faults that tests arm through the admin API: for requests whose path starts with a prefix
// (and, optionally, with a given method or a body holding a given text) the lab waits, answers with
// a chosen status and body, drops the connection, or holds back the normal answer, for a number of
// requests or until cleared.
// Thread-safe.
class FaultInjector {
public:
    struct Fault {
        std::string method;  // empty: any method
        std::string pathPrefix;
        std::string bodyContains;  // empty: any body
        std::chrono::milliseconds delay{0};
        std::optional<int> status;  // unset: the normal handler answers (after the delay)
        // The normal handler acts at once and only its answer waits the delay (a call placed
        // that rings before the client hears of it).
        bool delayAnswer = false;
        std::string body;
        std::string contentType = "text/plain";
        std::vector<std::pair<std::string, std::string>> headers;
        bool drop = false;
        int times = -1;  // how many requests it applies to; -1 for all
    };

    void Arm(Fault fault);
    void Clear();
    // The first armed fault that applies to the request, counting it as used.
    std::optional<Fault> Take(const HttpRequest& request);

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace labserver
