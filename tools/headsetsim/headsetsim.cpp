#include "headsetsim.h"

#include <condition_variable>

#include "headsetmanager/sdk/jabra/simbus.h"

namespace headsetsim {

namespace {

namespace bus = jabrasim::bus;
constexpr std::int32_t kOffHook = 1;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

HeadsetSim::HeadsetSim(sdbus::IConnection& connection, std::chrono::milliseconds hookEcho)
    : object_(sdbus::createObject(connection, bus::kPath)), hookEcho_(hookEcho) {
    object_->registerMethod("Attach")
        .onInterface(bus::kInterface)
        .withInputParamNames("id", "name", "version", "ringer", "hold", "mute")
        .withOutputParamNames("attached")
        .implementedAs([this](std::uint16_t id, const std::string& name, std::uint16_t version,
                              bool ringer, bool hold,
                              bool mute) { return Attach(id, name, version, ringer, hold, mute); });
    object_->registerMethod("Detach")
        .onInterface(bus::kInterface)
        .implementedAs([this](std::uint16_t id) { return Detach(id); });
    object_->registerMethod("Press")
        .onInterface(bus::kInterface)
        .implementedAs([this](std::uint16_t id, std::int32_t input, bool value) {
            return Press(id, input, value);
        });
    object_->registerMethod("Devices").onInterface(bus::kInterface).implementedAs([this] {
        return Devices();
    });
    object_->registerMethod("Commands").onInterface(bus::kInterface).implementedAs([this] {
        return Commands();
    });
    object_->registerMethod("Command")
        .onInterface(bus::kInterface)
        .implementedAs([this](std::uint16_t id, const std::string& command, bool value) {
            Command(id, command, value);
        })
        .withNoReply();
    object_->registerSignal("Attached")
        .onInterface(bus::kInterface)
        .withParameters<std::uint16_t, std::string, std::uint16_t, bool, bool, bool>();
    object_->registerSignal("Detached")
        .onInterface(bus::kInterface)
        .withParameters<std::uint16_t>();
    object_->registerSignal("Pressed")
        .onInterface(bus::kInterface)
        .withParameters<std::uint16_t, std::int32_t, bool>();
    object_->finishRegistration();
}

HeadsetSim::~HeadsetSim() {
    echoes_.clear();
    object_.reset();
}

bool HeadsetSim::Attach(std::uint16_t id, const std::string& name, std::uint16_t version,
                        bool ringer, bool hold, bool mute) {
    {
        std::lock_guard lock(mutex_);
        if (!headsets_.try_emplace(id, Headset{name, version, ringer, hold, mute, false}).second)
            return false;
    }
    object_->emitSignal("Attached")
        .onInterface(bus::kInterface)
        .withArguments(id, name, version, ringer, hold, mute);
    return true;
}

bool HeadsetSim::Detach(std::uint16_t id) {
    {
        std::lock_guard lock(mutex_);
        if (headsets_.erase(id) == 0) return false;
    }
    object_->emitSignal("Detached").onInterface(bus::kInterface).withArguments(id);
    return true;
}

bool HeadsetSim::Press(std::uint16_t id, std::int32_t input, bool value) {
    {
        std::lock_guard lock(mutex_);
        if (!headsets_.contains(id)) return false;
    }
    object_->emitSignal("Pressed").onInterface(bus::kInterface).withArguments(id, input, value);
    return true;
}

std::vector<HeadsetSim::DeviceRow> HeadsetSim::Devices() {
    std::lock_guard lock(mutex_);
    std::vector<DeviceRow> rows;
    for (const auto& [id, headset] : headsets_)
        rows.emplace_back(id, headset.name, headset.version, headset.ringer, headset.hold,
                          headset.mute);
    return rows;
}

std::vector<HeadsetSim::CommandRow> HeadsetSim::Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

void HeadsetSim::Command(std::uint16_t id, const std::string& command, bool value) {
    std::lock_guard lock(mutex_);
    const auto it = headsets_.find(id);
    if (it == headsets_.end()) return;
    commands_.emplace_back(id, command, value, NowMs());
    if (command == "ringer") it->second.ringing = value;
    if (command != "offhook" || value || !it->second.ringing || hookEcho_.count() == 0) return;
    echoes_.emplace_back([this, id](const std::stop_token& stop) {
        std::mutex wait;
        std::unique_lock lock(wait);
        std::condition_variable_any().wait_for(lock, stop, hookEcho_, [] { return false; });
        if (!stop.stop_requested()) Press(id, kOffHook, false);
    });
}

}  // namespace headsetsim
