#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mdl {

class AsyncExec;
class VoiceChannelTransport;

// Keeps a call's RTP path open through NATs and firewalls: sends a STUN Binding Request
// (RFC 5389 6, no attributes) from the call's RTP socket to the peer's RTP address at once and
// then every interval. Responses are not awaited; the transport drops them. Engine thread; the
// timer runs on its event loop.
class STUNPacketSender {
public:
    static constexpr int kDefaultIntervalMs = 15000;

    // Never keeps the transport alive: once it is gone the next tick stops the timer.
    STUNPacketSender(std::weak_ptr<VoiceChannelTransport> transport, int intervalMs);
    virtual ~STUNPacketSender();
    STUNPacketSender(const STUNPacketSender&) = delete;
    STUNPacketSender& operator=(const STUNPacketSender&) = delete;

    // Sends one request now and starts the timer; nothing when already started.
    virtual void Start();
    virtual void Stop();

    // The 20-byte request with a fresh transaction id from the system's random source; empty
    // when that source fails.
    static std::vector<std::uint8_t> BuildBindingRequest();

private:
    void SendPacket();

    std::weak_ptr<VoiceChannelTransport> transport_;
    int intervalMs_;
    std::unique_ptr<AsyncExec> timer_;
};

}  // namespace mdl
