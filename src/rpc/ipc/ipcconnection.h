#pragma once

#include <atomic>
#include <boost/interprocess/mapped_region.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rpc/ipc/ipcbuffer.h"

namespace varno::priv {

// One mapped connection between two processes: two IpcBuffers, one per direction (the server
// writes the first, the client the second), and this side's heartbeat thread. The heartbeat
// ticks every 250 ms, posts a beat every 500 ms and closes both buffers once the peer has been
// silent for 1500 ms, which is how a side learns that its peer died. Owned by its IpcTransport; the
// heartbeat runs on its own thread and takes only the buffers' lock words.
class IpcConnection {
public:
    static constexpr std::size_t kSize = 2 * sizeof(IpcBuffer);

    // Takes over the mapped buffers object and starts the heartbeat; `interrupt` (the transport's
    // flag) must outlive the connection.
    IpcConnection(bool isServer, boost::interprocess::mapped_region region,
                  const std::atomic<bool>& interrupt);
    // Stops the heartbeat and closes the buffer this side writes, so the peer reads what is left
    // and then end of file.
    ~IpcConnection();
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    // Puts both buffers of a new object into their first state.
    static void Initialise(boost::interprocess::mapped_region& region);

    IpcBuffer& Reading() { return buffer(!isServer_); }
    IpcBuffer& Writing() { return buffer(isServer_); }
    bool IsOpen() { return Reading().IsOpen() && Writing().IsOpen(); }
    // Closes the buffer this side reads, then the one it writes.
    void MarkClosed();
    // Has every wait of this side look at the interrupt flag now; any thread.
    void WakeWaiters();

private:
    IpcBuffer& buffer(bool serverWrites) {
        return static_cast<IpcBuffer*>(region_.get_address())[serverWrites ? 0 : 1];
    }
    void heartbeatMonitor();

    bool isServer_;
    boost::interprocess::mapped_region region_;
    const std::atomic<bool>& interrupt_;
    bool stopRequested_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread heartbeat_;
};

}  // namespace varno::priv
