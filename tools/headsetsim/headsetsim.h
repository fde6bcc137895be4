#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace headsetsim {

// The simulated Jabra headsets of the desk, served on the session bus for the program and
// driven by tests: headsets are attached and detached, buttons pressed, and every command the
// program sends a headset is logged with its time. A headset that the program puts on-hook
// while it rings reports on-hook itself a little later (the hook echo), as real ones do.
class HeadsetSim {
public:
    HeadsetSim(sdbus::IConnection& connection, std::chrono::milliseconds hookEcho);
    ~HeadsetSim();
    HeadsetSim(const HeadsetSim&) = delete;
    HeadsetSim& operator=(const HeadsetSim&) = delete;

private:
    struct Headset {
        std::string name;
        std::uint16_t version = 0;
        bool ringer = false;
        bool hold = false;
        bool mute = false;
        bool ringing = false;
    };
    using DeviceRow = sdbus::Struct<std::uint16_t, std::string, std::uint16_t, bool, bool, bool>;
    using CommandRow = sdbus::Struct<std::uint16_t, std::string, bool, std::uint64_t>;

    bool Attach(std::uint16_t id, const std::string& name, std::uint16_t version, bool ringer,
                bool hold, bool mute);
    bool Detach(std::uint16_t id);
    bool Press(std::uint16_t id, std::int32_t input, bool value);
    std::vector<DeviceRow> Devices();
    std::vector<CommandRow> Commands();
    void Command(std::uint16_t id, const std::string& command, bool value);

    std::unique_ptr<sdbus::IObject> object_;
    std::chrono::milliseconds hookEcho_;
    std::mutex mutex_;
    std::map<std::uint16_t, Headset> headsets_;
    std::vector<CommandRow> commands_;
    std::vector<std::jthread> echoes_;
};

}  // namespace headsetsim
