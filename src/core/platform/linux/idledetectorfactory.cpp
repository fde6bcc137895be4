#include "platform/busmodule.h"
#include "platform/ibusmodule.h"
#include "platform/idledetector.h"
#include "platform/idledetectorimpl.h"
#include "platform/linux/systembus.h"
#include "platform/linux/xscreensaveridlesource.h"

std::unique_ptr<IdleDetector> CreateIdleDetector(int pollIntervalMs, int thresholdMs) {
    std::unique_ptr<IIdleTimeSource> source = XScreenSaverIdleSource::Open();
    // Only without an X server, and where a system bus may answer, does the bus module get opened
    // for logind's idle hint.
    if (!source && orlisk::SystemBusMayAnswer()) {
        if (const orlisk::IBusModule* bus = orlisk::BusModule())
            source = bus->OpenLogindIdleSource();
    }
    return std::make_unique<IdleDetectorImpl>(pollIntervalMs, thresholdMs, std::move(source));
}
