/*
 * Keeps a copy of each recorded HTTP request behind one mutex and renders the lot as a JSON array,
 * working from a snapshot so that writers wait only for the copying.
 */
#include "requestjournal.h"

#include "json.h"

namespace labserver {

void RequestJournal::Record(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    entries_.push_back(request);
}

void RequestJournal::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::vector<HttpRequest> RequestJournal::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string RequestJournal::ToJson() const {
    std::string json = "[";
    // Entries() locks the mutex itself, and std::mutex is not recursive, so ToJson must not hold
    // it when it gets here.
    for (const auto& e : Entries()) {
        if (json.size() > 1) json += ",";
        json += "{\"method\":" + JsonQuote(e.method) + ",\"path\":" + JsonQuote(e.path) +
                ",\"query\":" + JsonQuote(e.query) + ",\"headers\":{";
        bool first = true;
        for (const auto& [name, value] : e.headers) {
            json += (first ? "" : ",") + JsonQuote(name) + ":" + JsonQuote(value);
            first = false;
        }
        json += "},\"body\":" + JsonQuote(e.body) +
                ",\"connection\":" + std::to_string(e.connection) +
                ",\"tlsResumed\":" + (e.tlsResumed ? "true" : "false") + "}";
    }
    return json + "]";
}

}  // namespace labserver
