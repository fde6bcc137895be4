#include "platform/idledetector.h"
#include "platform/idledetectorimpl.h"
#include "platform/linux/logindidlesource.h"
#include "platform/linux/xscreensaveridlesource.h"

std::unique_ptr<IdleDetector> CreateIdleDetector(int pollIntervalMs, int thresholdMs) {
    std::unique_ptr<IIdleTimeSource> source = XScreenSaverIdleSource::Open();
    if (!source) source = LogindIdleSource::Open();
    return std::make_unique<IdleDetectorImpl>(pollIntervalMs, thresholdMs, std::move(source));
}
