#include "platform/audio/sounddevices.h"

#include <memory>
#include <mutex>

#include "orliskutils/logstatement.h"
#include "platform/audio/audiochannel.h"
#include "platform/audio/linux/pulsedevicemonitor.h"
#include "platform/audio/linux/pulsesounddevices.h"

namespace wave {

namespace {

// The monitor is made by the first list request, once per process: when that fails (no server,
// no event loop on the asking thread) every later request enumerates afresh.
DeviceList GetMonitoredDevices(bool output) {
    static std::mutex mutex;
    static bool tried = false;
    static std::shared_ptr<PulseDeviceMonitor> shared;
    std::shared_ptr<PulseDeviceMonitor> monitor;
    {
        std::lock_guard lock(mutex);
        if (!tried) {
            tried = true;
            try {
                shared = std::make_shared<PulseDeviceMonitor>();
            } catch (const std::exception& e) {
                ORLISK_LOG(g_audioChannel, orlisk::sev::warning)
                    << L"No device monitor: " << e.what();
            }
            // A failing first enumeration leaves the monitor in place and reaches the caller.
            if (shared && !shared->Init()) shared.reset();
        }
        monitor = shared;
    }
    return monitor ? monitor->GetDevices(output) : PulseGetSoundDeviceNames(output);
}

}  // namespace

DeviceList GetInputDevices() { return GetMonitoredDevices(false); }

DeviceList GetOutputDevices() { return GetMonitoredDevices(true); }

int GetDeviceIdOrFirst(const DeviceList& devices, int index) {
    if (index != -1) return index;
    if (devices.contains(devices.DefaultIndex())) return devices.DefaultIndex();
    return devices.empty() ? 0 : devices.begin()->first;
}

}  // namespace wave
