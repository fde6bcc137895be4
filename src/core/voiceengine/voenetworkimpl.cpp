#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoENetwork: a channel's external transport, and the packets it hands in.
namespace voe {

VoENetwork* VoENetwork::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::RegisterExternalTransport(int channel, ITransport& transport) {
    trace::Print(kTraceApiCall, "RegisterExternalTransport(%d)", channel);
    Channel* c = ChannelFor(channel, "RegisterExternalTransport");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetTransport(&transport);
    return 0;
}

int VoiceEngineImpl::DeRegisterExternalTransport(int channel) {
    trace::Print(kTraceApiCall, "DeRegisterExternalTransport(%d)", channel);
    Channel* c = ChannelFor(channel, "DeRegisterExternalTransport");
    if (c == nullptr) {
        return -1;
    }
    c->Sender().SetTransport(nullptr);
    return 0;
}

int VoiceEngineImpl::ReceivedRTPPacket(int channel, const void* data, std::size_t length,
                                       const PacketTime&) {
    // On the transport's thread: the channel is reached through the lock-free table.
    ChannelTable::Ref c(channels_, channel);
    if (!c) {
        lastError_ = kVeChannelNotValid;
        return -1;
    }
    if (data == nullptr || length == 0) {
        lastError_ = kVeInvalidPacket;
        return -1;
    }
    c->Receiver().OnRtpPacket(static_cast<const std::uint8_t*>(data), length);
    return 0;
}

int VoiceEngineImpl::ReceivedRTCPPacket(int channel, const void* data, std::size_t length) {
    ChannelTable::Ref c(channels_, channel);
    if (!c) {
        lastError_ = kVeChannelNotValid;
        return -1;
    }
    if (data == nullptr || length == 0) {
        lastError_ = kVeInvalidPacket;
        return -1;
    }
    c->OnRtcpPacket(static_cast<const std::uint8_t*>(data), length);
    return 0;
}

}  // namespace voe
