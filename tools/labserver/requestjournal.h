#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "httpmessage.h"

namespace labserver {

// Every request the lab received, in arrival order, for tests to assert on. Thread-safe: each
// connection thread records into it.
class RequestJournal {
public:
    void Record(const HttpRequest& request);
    void Clear();
    std::vector<HttpRequest> Entries() const;
    // The journal as a JSON array of {method, path, query, headers, body}.
    std::string ToJson() const;

private:
    mutable std::mutex mutex_;
    std::vector<HttpRequest> entries_;
};

}  // namespace labserver
