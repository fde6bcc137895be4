#include "engine/media/rtpportallocator.h"

#include <algorithm>

#include "engine/core/iremotesettings.h"
#include "engine/media/gipsexception.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/securerandom.h"

namespace mdl {

namespace {

orlisk::LogChannel g_rtpPortAllocatorChannel(L"voiceengine");

// The highest port whose RTCP port (one above) still exists.
constexpr int kHighestRtpPort = 65534;

}  // namespace

RtpPortAllocator::RtpPortAllocator(const IRemoteSettings* remoteSettings)
    : RtpPortAllocator(
          remoteSettings ? remoteSettings->GetRtpStartPort(kDefaultStartPort) : kDefaultStartPort,
          remoteSettings ? remoteSettings->GetRtpStopPort(kDefaultStopPort) : kDefaultStopPort) {}

RtpPortAllocator::RtpPortAllocator(int startPort, int stopPort)
    : start_(startPort < 100 ? kDefaultStartPort : startPort),
      stop_(stopPort < start_ ? kDefaultStopPort : stopPort) {
    stop_ = std::min(stop_, kHighestRtpPort + 1);
}

std::uint16_t RtpPortAllocator::InitRecPort(const std::function<int(std::uint16_t)>& bind,
                                            const std::function<int()>& error) const {
    const int slots = std::max(0, (stop_ - start_ + 1) / 2);
    std::uint32_t random = 0;
    orlisk::SecureRandomBytes(&random, sizeof random);
    const int first = slots > 0 ? static_cast<int>(random % static_cast<std::uint32_t>(slots)) : 0;
    for (int i = 0; i < slots; ++i) {
        const int port = start_ + 2 * ((first + i) % slots);
        if (bind(static_cast<std::uint16_t>(port)) != -1) {
            ORLISK_LOG(g_rtpPortAllocatorChannel, orlisk::sev::debug)
                << L"VoiceEngine::InitRecPort, got port " << port;
            return static_cast<std::uint16_t>(port);
        }
    }
    throw GipsException("VoiceEngine::InitRecPort", error());
}

}  // namespace mdl
