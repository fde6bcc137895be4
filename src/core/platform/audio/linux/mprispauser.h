#pragma once

#include <future>
#include <memory>
#include <thread>

typedef struct _GCancellable GCancellable;

namespace wave {

// Asks every media player on the D-Bus session bus (MPRIS names, "org.mpris.MediaPlayer2.*") to
// pause, once, from a worker thread of its own, so a slow or absent bus never holds up the
// thread that creates it. A player that is not playing ignores the request. Owned by the voice
// environment; destroying it cancels what is still under way and waits for the worker a bounded
// time.
class MprisPauser {
public:
    MprisPauser();
    ~MprisPauser();
    MprisPauser(const MprisPauser&) = delete;
    MprisPauser& operator=(const MprisPauser&) = delete;

    static constexpr std::chrono::milliseconds kBusTimeout{2000};

private:
    GCancellable* cancellable_;
    std::future<void> done_;
    std::thread worker_;
};

}  // namespace wave
