#include "engine/media/rtpportallocator.h"

#include <algorithm>

#include "engine/core/iremotesettings.h"
#include "engine/media/gipsexception.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_rtpPortAllocatorChannel(L"voiceengine");

// The highest port whose RTCP port (one above) still exists.
constexpr int kHighestRtpPort = 65534;

}  // namespace

RtpPortAllocator::RtpPortAllocator(const IRemoteSettings* remoteSettings, int& nextPort)
    : RtpPortAllocator(
          remoteSettings ? remoteSettings->GetRtpStartPort(kDefaultStartPort) : kDefaultStartPort,
          remoteSettings ? remoteSettings->GetRtpStopPort(kDefaultStopPort) : kDefaultStopPort,
          nextPort) {}

RtpPortAllocator::RtpPortAllocator(int startPort, int stopPort, int& nextPort)
    : start_(startPort < 100 ? kDefaultStartPort : startPort),
      stop_(stopPort < start_ ? kDefaultStopPort : stopPort),
      nextPort_(nextPort) {
    stop_ = std::min(stop_, kHighestRtpPort + 1);
}

std::uint16_t RtpPortAllocator::InitRecPort(const std::function<int(std::uint16_t)>& bind,
                                            const std::function<int()>& error) {
    const bool inRange = nextPort_ >= start_ && nextPort_ < stop_;
    const int first = inRange ? nextPort_ : start_;
    int port = first;
    bool wrapped = false;
    while (port < stop_ && !(wrapped && port >= first)) {
        if (bind(static_cast<std::uint16_t>(port)) != -1) {
            nextPort_ = port + 2;
            ORLISK_LOG(g_rtpPortAllocatorChannel, orlisk::sev::debug)
                << L"VoiceEngine::InitRecPort, got port " << port;
            return static_cast<std::uint16_t>(port);
        }
        port += 2;
        if (port >= stop_ && !wrapped) {
            port = start_;
            wrapped = true;
        }
    }
    throw GipsException("VoiceEngine::InitRecPort", error());
}

}  // namespace mdl
