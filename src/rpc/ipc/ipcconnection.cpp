/*
 * Ties the two buffers of a mapped region to a thread that watches the peer. A beat is a count
 * posted on the buffer this side writes, and the peer takes it from that same buffer, which it
 * reads. The thread ends on destruction, on interrupt, or after closing both buffers on a silent
 * peer.
 */
#include "rpc/ipc/ipcconnection.h"

#include "platform/threadname.h"

namespace varno::priv {

namespace {

// A tick wakes the idle side too: four per beat still see a death within a quarter second of
// the 1500 ms.
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr auto kBeatEvery = std::chrono::milliseconds(500);
constexpr auto kDeadAfter = std::chrono::milliseconds(1500);

}  // namespace

IpcConnection::IpcConnection(bool isServer, boost::interprocess::mapped_region region,
                             const std::atomic<bool>& interrupt)
    : isServer_(isServer), region_(std::move(region)), interrupt_(interrupt) {
    heartbeat_ = std::thread([this] { heartbeatMonitor(); });
}

IpcConnection::~IpcConnection() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    // The thread uses the region and the condition variable, so it must end before the members go.
    if (heartbeat_.joinable()) heartbeat_.join();
    Writing().MarkClosed();
}

void IpcConnection::Initialise(boost::interprocess::mapped_region& region) {
    auto* buffers = static_cast<IpcBuffer*>(region.get_address());
    buffers[0].Initialise();
    buffers[1].Initialise();
}

void IpcConnection::MarkClosed() {
    // Writing first: a reader woken by the close must find its writes refused too.
    Writing().MarkClosed();
    Reading().MarkClosed();
}

void IpcConnection::WakeWaiters() {
    Reading().WakeWaiters();
    Writing().WakeWaiters();
    wake_.notify_all();
}

void IpcConnection::heartbeatMonitor() {
    SetThreadName(isServer_ ? "Server::heartbeatMonitor" : "Client::heartbeatMonitor");
    std::unique_lock lock(mutex_);
    // Starts full so that the first tick already beats; after that every second tick does (250,
    // 750, 1250 ms).
    auto sinceBeat = kBeatEvery;
    auto silence = std::chrono::milliseconds::zero();
    while (!wake_.wait_for(lock, kTick, [this] { return stopRequested_ || interrupt_.load(); })) {
        sinceBeat += kTick;
        if (sinceBeat >= kBeatEvery) {
            SharedWord::Post(Writing().Heartbeat());
            sinceBeat = std::chrono::milliseconds::zero();
        }
        // Takes at most one beat per tick. Six empty ticks in a row (6 * 250 = 1500 ms) reach
        // kDeadAfter; a beat in between starts the count again.
        if (SharedWord::TryWait(Reading().Heartbeat())) {
            silence = std::chrono::milliseconds::zero();
            continue;
        }
        silence += kTick;
        if (silence >= kDeadAfter) {
            stopRequested_ = true;
            MarkClosed();
            return;
        }
    }
}

}  // namespace varno::priv
