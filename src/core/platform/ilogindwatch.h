#pragma once

#include <functional>
#include <string>

namespace orlisk {

// A watch on logind's PrepareForSleep and PrepareForShutdown signals that holds a logind
// "delay" inhibitor lock, so that the system waits (up to logind's InhibitDelayMaxSec) until the
// owner lets go; it takes a new lock itself after each resume and after a cancelled shutdown.
// The handlers run on the watch's bus thread. Made and destroyed on the owner's thread.
class ILogindWatch {
public:
    struct Handlers {
        // `start` true before the computer sleeps, false once it has woken up.
        std::function<void(bool start)> prepareForSleep;
        // `start` true before the system shuts down, false when the shutdown was cancelled.
        std::function<void(bool start)> prepareForShutdown;
        // Something went wrong that leaves the watch running (no lock, the bus gone): its text.
        std::function<void(const std::string& text)> warn;
    };

    virtual ~ILogindWatch() = default;

    // The system may go on; any thread.
    virtual void ReleaseInhibitor() = 0;
};

}  // namespace orlisk
