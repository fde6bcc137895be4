#pragma once

#include <cstdint>
#include <functional>

namespace mdl {

class IRemoteSettings;

// Hands out RTP receive ports from the provisioned range in steps of two (RTCP takes the port
// above, RFC 3550 11), continuing where the previous allocation left off, across engine
// instances: the next port lives outside this object. A next port outside the current range
// (left by an earlier range) starts again at the range's first port. GUI (engine) thread.
class RtpPortAllocator {
public:
    static constexpr int kDefaultStartPort = 49152;
    static constexpr int kDefaultStopPort = 60000;

    // The provisioned range ("rtp-start-port", "rtp-stop-port"; defaults without remote
    // settings): a start below 100 becomes 49152, a stop below the start 60000. Ports at or
    // above the stop are never used, nor any whose RTCP port would pass 65535.
    RtpPortAllocator(const IRemoteSettings* remoteSettings, int& nextPort);
    RtpPortAllocator(int startPort, int stopPort, int& nextPort);

    // Tries each port of the range once, from the next port on, until `bind` (port -> -1 on
    // failure) succeeds; the next port then follows it. Throws GipsException
    // "VoiceEngine::InitRecPort" with the code `error` gives when no port binds; the next port
    // stays unchanged then.
    std::uint16_t InitRecPort(const std::function<int(std::uint16_t)>& bind,
                              const std::function<int()>& error);

    int StartPort() const { return start_; }
    int StopPort() const { return stop_; }

private:
    int start_;
    int stop_;
    int& nextPort_;
};

}  // namespace mdl
