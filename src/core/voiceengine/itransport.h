#pragma once

#include <cstddef>

namespace voe {

// Where a channel's outgoing packets go (the call's UDP transport registers itself here).
// Called on the engine's send worker thread; a channel's RTP and RTCP leave from that same
// thread. Returns the number of bytes sent, or -1.
class ITransport {
public:
    virtual int SendPacket(int channel, const void* data, std::size_t len) = 0;
    virtual int SendRTCPPacket(int channel, const void* data, std::size_t len) = 0;

protected:
    virtual ~ITransport() = default;
};

}  // namespace voe
