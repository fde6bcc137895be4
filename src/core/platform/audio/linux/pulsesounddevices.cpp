/*
 * Presents the server's devices under int indices and turns error codes into MixerException. Both
 * functions apply the same filter, Listed, so an index the list leaves out is refused when looked
 * up as well.
 */
#include "platform/audio/linux/pulsesounddevices.h"

#include <limits>

#include "orliskutils/textconversion.h"
#include "platform/audio/linux/pulseconnection.h"
#include "platform/audio/mixerexception.h"

namespace wave {

namespace {

bool Listed(const PulseDevice& device) {
    // A server index above 2147483647 would not fit the int that callers use.
    return !device.monitor &&
           device.index <= static_cast<std::uint32_t>(std::numeric_limits<int>::max());
}

}  // namespace

DeviceList PulseGetSoundDeviceNames(bool output) {
    std::vector<PulseDevice> devices;
    std::string defaultName;
    if (const int error =
            PulseListDevices(*PulseConnection::Shared(), output, devices, defaultName))
        throw MixerException("PulseGetSoundDevices::Can't list the sound server's devices", error);
    DeviceList list;
    for (const auto& device : devices) {
        if (!Listed(device)) continue;
        const int index = static_cast<int>(device.index);
        list.emplace(index, orlisk::Utf8ToWideString(device.description));
        // When the server's default is a monitor source, it was skipped above and no default is
        // set here.
        if (device.name == defaultName) list.SetDefaultIndex(index);
    }
    return list;
}

PulseDevice PulseGetAudioEndpoint(int index, bool output) {
    std::optional<PulseDevice> device;
    // Cast to unsigned, -1 would become 4294967295; a negative index skips the request and ends as
    // an unknown device below.
    if (index >= 0) {
        if (const int error = PulseGetDevice(*PulseConnection::Shared(), output,
                                             static_cast<std::uint32_t>(index), device))
            throw MixerException("PulseGetAudioEndpoint::Can't ask the sound server", error);
    }
    if (!device || !Listed(*device))
        throw MixerException("VistaGetAudioEndpoint, unknown sound device id", index);
    return *device;
}

}  // namespace wave
