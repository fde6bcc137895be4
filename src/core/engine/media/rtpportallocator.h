#pragma once

#include <cstdint>
#include <functional>

namespace mdl {

class IRemoteSettings;

// Hands out RTP receive ports from the provisioned range in steps of two from its first port
// (RTCP takes the port above, RFC 3550 11). The first port tried is drawn at random, so that
// nobody can guess a call's media port from the last one (RFC 3550 8.2 on predictable
// transport addresses). GUI (engine) thread.
class RtpPortAllocator {
public:
    static constexpr int kDefaultStartPort = 49152;
    static constexpr int kDefaultStopPort = 60000;

    // The provisioned range ("rtp-start-port", "rtp-stop-port"; defaults without remote
    // settings): a start below 100 becomes 49152, a stop below the start 60000. Ports at or
    // above the stop are never used, nor any whose RTCP port would pass 65535.
    explicit RtpPortAllocator(const IRemoteSettings* remoteSettings);
    RtpPortAllocator(int startPort, int stopPort);

    // Tries each port of the range once, from a random one on and round to it again, until
    // `bind` (port -> -1 on failure) succeeds. Throws GipsException "VoiceEngine::InitRecPort"
    // with the code `error` gives when no port binds.
    std::uint16_t InitRecPort(const std::function<int(std::uint16_t)>& bind,
                              const std::function<int()>& error) const;

    int StartPort() const { return start_; }
    int StopPort() const { return stop_; }

private:
    int start_;
    int stop_;
};

}  // namespace mdl
