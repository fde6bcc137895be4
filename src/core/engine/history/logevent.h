#pragma once

#include <cstddef>
#include <string>

namespace mdl {

// One call of the server's call event log, with its texts exactly as the server sent them. A
// value: two events are the same event when every field is equal.
struct LogEvent {
    std::wstring id;
    std::wstring type;  // "incoming", "outgoing" or "missed"
    std::wstring date;
    std::wstring time;
    std::wstring name;
    std::wstring destination;
    std::wstring duration;
    std::wstring remotePartyUri;
    bool isRead = false;

    bool operator==(const LogEvent&) const = default;
};

// Hashes every field, so that equal events hash alike.
struct LogEventHash {
    std::size_t operator()(const LogEvent& event) const;
};

}  // namespace mdl
