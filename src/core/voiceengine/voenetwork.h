#pragma once

#include <cstddef>

#include "voiceengine/commontypes.h"

namespace voe {

class ITransport;
class VoiceEngine;

// A channel's packets to and from the network (the call's UDP transport).
class VoENetwork {
public:
    static VoENetwork* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    // `transport` is not owned; after DeRegisterExternalTransport returns the engine makes no
    // further call into it.
    virtual int RegisterExternalTransport(int channel, ITransport& transport) = 0;
    virtual int DeRegisterExternalTransport(int channel) = 0;

    // From the transport's receive thread. A malformed packet is dropped (and still returns 0).
    virtual int ReceivedRTPPacket(int channel, const void* data, std::size_t length,
                                  const PacketTime& packetTime = PacketTime()) = 0;
    virtual int ReceivedRTCPPacket(int channel, const void* data, std::size_t length) = 0;

protected:
    virtual ~VoENetwork() = default;
};

}  // namespace voe
