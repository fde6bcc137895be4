#pragma once

#include <memory>
#include <mutex>

#include "platform/audio/devicelist.h"

class ThreadSwitcher;

namespace wave {

class PulseConnection;

// The process-wide cache of both device lists. It listens to the server's sink, source and
// server events (devices added or removed, default changed, connection lost) and marks its lists
// stale through the loop of the thread that created it; the next list request enumerates again.
// It raises no event of its own: callers see a change when they next ask. Created on the GUI
// thread by the first list request and kept until the process ends; GetDevices may be called
// from any thread.
class PulseDeviceMonitor {
public:
    // Creating thread must run an event loop; throws std::runtime_error otherwise.
    PulseDeviceMonitor();
    ~PulseDeviceMonitor();
    PulseDeviceMonitor(const PulseDeviceMonitor&) = delete;
    PulseDeviceMonitor& operator=(const PulseDeviceMonitor&) = delete;

    // Connects and starts listening, then fills both lists. False when the server cannot be
    // reached or the connection cannot be made; a failure of the first enumeration raises
    // MixerException and leaves the monitor listening.
    bool Init();

    // A copy of the output list (`output` true) or of the input list, enumerated afresh first
    // when stale. Raises MixerException from that enumeration; the cache then stays stale.
    DeviceList GetDevices(bool output);

    // Re-enumerates both lists.
    void Refresh();

private:
    void RefreshLocked();
    void MarkStale();

    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<ThreadSwitcher> switcher_;
    std::uint64_t listener_ = 0;
    std::mutex mutex_;
    DeviceList input_;
    DeviceList output_;
    bool stale_ = false;
};

}  // namespace wave
