#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class VoiceEngine;

// RTP and RTCP of a channel.
class VoERTP_RTCP {
public:
    static VoERTP_RTCP* GetInterface(VoiceEngine* engine);
    virtual int Release() = 0;

    virtual int SetRTCPStatus(int channel, bool enable) = 0;
    virtual int GetRTCPStatus(int channel, bool& enabled) = 0;
    virtual int SetLocalSSRC(int channel, unsigned int ssrc) = 0;
    virtual int GetLocalSSRC(int channel, unsigned int& ssrc) = 0;
    virtual int GetRemoteSSRC(int channel, unsigned int& ssrc) = 0;
    // What this side measured of the received stream (RFC 3550 A.3, A.8).
    virtual int GetRTCPStatistics(int channel, CallStatistics& stats) = 0;
    // The peer's last report; -1 until one arrived.
    virtual int GetRemoteRTCPData(int channel, unsigned int& ntpHigh, unsigned int& ntpLow,
                                  unsigned int& timestamp, unsigned int& playoutTimestamp,
                                  unsigned int* jitter = nullptr,
                                  unsigned short* fractionLost = nullptr) = 0;

protected:
    virtual ~VoERTP_RTCP() = default;
};

}  // namespace voe
