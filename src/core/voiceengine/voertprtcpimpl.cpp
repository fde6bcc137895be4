#include "voiceengine/trace.h"
#include "voiceengine/voiceengineimpl.h"

// VoERTP_RTCP: SSRCs, the RTCP switch, the receive statistics and the peer's reports.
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
    stats.rttMs = c->RtcpState().RttMs();
    return 0;
}

int VoiceEngineImpl::GetRemoteRTCPData(int channel, unsigned int& ntpHigh, unsigned int& ntpLow,
                                       unsigned int& timestamp, unsigned int& playoutTimestamp,
                                       unsigned int* jitter, unsigned short* fractionLost) {
    Channel* c = ChannelFor(channel, "GetRemoteRTCPData");
    if (c == nullptr) {
        return -1;
    }
    RemoteRtcp remote;
    if (!c->RtcpState().Remote(remote)) {
        return Fail(kVeReceivePacketTimeout, "GetRemoteRTCPData");
    }
    ntpHigh = remote.ntpHigh;
    ntpLow = remote.ntpLow;
    timestamp = remote.rtpTimestamp;
    playoutTimestamp = c->Receiver().PlayoutTimestamp();
    if (jitter != nullptr) {
        *jitter = remote.jitter;
    }
    if (fractionLost != nullptr) {
        *fractionLost = remote.fractionLost;
    }
    return 0;
}

}  // namespace voe
