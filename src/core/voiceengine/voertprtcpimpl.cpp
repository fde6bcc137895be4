#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoERTP_RTCP: SSRCs, the RTCP switch and the receive statistics.
namespace voe {

VoERTP_RTCP* VoERTP_RTCP::GetInterface(VoiceEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    VoiceEngineImpl::From(engine)->AddRef();
    return VoiceEngineImpl::From(engine);
}

int VoiceEngineImpl::SetRTCPStatus(int channel, bool enable) {
    trace::Print(kTraceApiCall, "SetRTCPStatus(%d, %d)", channel, enable ? 1 : 0);
    Channel* c = ChannelFor(channel, "SetRTCPStatus");
    if (c == nullptr) {
        return -1;
    }
    c->SetRtcp(enable);
    return 0;
}

int VoiceEngineImpl::GetRTCPStatus(int channel, bool& enabled) {
    Channel* c = ChannelFor(channel, "GetRTCPStatus");
    if (c == nullptr) {
        return -1;
    }
    enabled = c->Rtcp();
    return 0;
}

int VoiceEngineImpl::SetLocalSSRC(int channel, unsigned int ssrc) {
    Channel* c = ChannelFor(channel, "SetLocalSSRC");
    if (c == nullptr) {
        return -1;
    }
    if (c->Sender().Sending()) {
        return Fail(kVeAlreadySending, "SetLocalSSRC");
    }
    c->Sender().SetSsrc(ssrc);
    return 0;
}

int VoiceEngineImpl::GetLocalSSRC(int channel, unsigned int& ssrc) {
    Channel* c = ChannelFor(channel, "GetLocalSSRC");
    if (c == nullptr) {
        return -1;
    }
    ssrc = c->Sender().Ssrc();
    return 0;
}

int VoiceEngineImpl::GetRemoteSSRC(int channel, unsigned int& ssrc) {
    Channel* c = ChannelFor(channel, "GetRemoteSSRC");
    if (c == nullptr) {
        return -1;
    }
    std::uint32_t remote = 0;
    if (!c->Receiver().RemoteSsrc(remote)) {
        return Fail(kVeReceivePacketTimeout, "GetRemoteSSRC");
    }
    ssrc = remote;
    return 0;
}

int VoiceEngineImpl::GetRTCPStatistics(int channel, CallStatistics& stats) {
    Channel* c = ChannelFor(channel, "GetRTCPStatistics");
    if (c == nullptr) {
        return -1;
    }
    stats = CallStatistics{};
    c->Receiver().FillStatistics(stats);
    c->Sender().FillStatistics(stats);
    return 0;
}

int VoiceEngineImpl::GetRemoteRTCPData(int channel, unsigned int&, unsigned int&, unsigned int&,
                                       unsigned int&, unsigned int*, unsigned short*) {
    if (ChannelFor(channel, "GetRemoteRTCPData") == nullptr) {
        return -1;
    }
    // Sender and receiver reports are not read yet: no peer report is ever known.
    return Fail(kVeReceivePacketTimeout, "GetRemoteRTCPData");
}

}  // namespace voe
