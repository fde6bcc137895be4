#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>

class IIdleTimeSource;

// Tells whether the user has left keyboard and mouse untouched for at least a threshold, and
// signals each change. Created and owned by the personal presence service; checks and signals
// on the thread that created it, whose event loop runs its timer.
class IdleDetector {
public:
    IdleDetector();
    virtual ~IdleDetector();
    IdleDetector(const IdleDetector&) = delete;
    IdleDetector& operator=(const IdleDetector&) = delete;

    virtual bool IsIdle() const = 0;
    virtual boost::signals2::connection ConnectIdleChanged(std::function<void(bool)> handler);

protected:
    void RaiseIdleChanged(bool idle);

private:
    struct Signal;
    std::unique_ptr<Signal> signal_;
};

// A detector that checks every `pollIntervalMs` (at least 50) whether the user has been idle for
// `thresholdMs` (at least 0), asking the X screen-saver extension, or logind where there is no X
// display. With neither, it stays "not idle".
std::unique_ptr<IdleDetector> CreateIdleDetector(int pollIntervalMs, int thresholdMs);
