#pragma once

#include <pulse/volume.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wave {

class PulseConnection;

// A sink (output) or a source (input) as the server describes it.
struct PulseDevice {
    std::uint32_t index = 0;
    std::string name;
    std::string description;  // UTF-8, shown to the user
    pa_cvolume volume{};
    bool muted = false;
    bool monitor = false;  // a source that records what a sink plays
};

// Requests to the server about its sinks (`output` true) and sources. Each takes the
// connection's lock, connects when needed and waits at most PulseConnection::kTimeout; none may
// run on the mainloop thread. Each returns 0 or a PulseAudio error code.

// Every device in the server's (ascending index) order, and the name of the default one.
int PulseListDevices(PulseConnection& connection, bool output, std::vector<PulseDevice>& devices,
                     std::string& defaultName);

// The device with `index`; `device` stays empty when there is none.
int PulseGetDevice(PulseConnection& connection, bool output, std::uint32_t index,
                   std::optional<PulseDevice>& device);

int PulseSetVolume(PulseConnection& connection, bool output, std::uint32_t index,
                   const pa_cvolume& volume);

int PulseSetMute(PulseConnection& connection, bool output, std::uint32_t index, bool muted);

}  // namespace wave
