#include "plantronicssim.h"

#include <optional>

#include "headsetmanager/sdk/plantronics/simbus.h"

namespace headsetsim {

namespace {

namespace bus = spokessim::bus;
using CallState = PlantronicsSim::CallState;

// Our reading of the maker's runtime: what a button raises, for the newest call in the state
// named, the first row that applies winning. Mute toggles and names the active call, or 0.
struct ButtonRule {
    const char* button;
    std::optional<CallState> call;
    std::optional<bool> muted;
    std::int32_t state;
};

const ButtonRule kButtons[] = {
    {"talk", CallState::Ringing, std::nullopt, 1},
    {"talk", CallState::Active, std::nullopt, 2},
    {"hold", CallState::Active, std::nullopt, 3},
    {"hold", CallState::Held, std::nullopt, 4},
    {"mute", std::nullopt, false, 11},
    {"mute", std::nullopt, true, 12},
    {"reject", CallState::Ringing, std::nullopt, 23},
};

// What a command tells of its call's state; none: the call ends.
struct CommandRule {
    const char* command;
    std::optional<CallState> state;
};

const CommandRule kCommands[] = {
    {"incomingCall", CallState::Ringing}, {"outgoingCall", CallState::Active},
    {"insertCall", CallState::Active},    {"answeredCall", CallState::Active},
    {"resumeCall", CallState::Active},    {"holdCall", CallState::Held},
    {"terminateCall", std::nullopt},
};

const char* StateWord(CallState state) {
    switch (state) {
        case CallState::Ringing: return "ringing";
        case CallState::Active: return "active";
        case CallState::Held: return "held";
    }
    return "";
}

}  // namespace

PlantronicsSim::PlantronicsSim(sdbus::IConnection& connection)
    : object_(sdbus::createObject(connection, bus::kPath)) {
    object_->registerMethod("RaiseState")
        .onInterface(bus::kInterface)
        .withInputParamNames("call", "state")
        .implementedAs([this](std::int32_t call, std::int32_t state) { RaiseState(call, state); });
    object_->registerMethod("Press")
        .onInterface(bus::kInterface)
        .withInputParamNames("button")
        .withOutputParamNames("raised")
        .implementedAs([this](const std::string& button) { return Press(button); });
    object_->registerMethod("Commands").onInterface(bus::kInterface).implementedAs([this] {
        return Commands();
    });
    object_->registerMethod("Calls").onInterface(bus::kInterface).implementedAs([this] {
        return Calls();
    });
    object_->registerMethod("Command")
        .onInterface(bus::kInterface)
        .implementedAs([this](const std::string& name, std::int32_t call, std::int32_t contact,
                              const std::vector<std::int32_t>& arguments) {
            Command(name, call, contact, arguments);
        })
        .withNoReply();
    object_->registerSignal("StateRaised")
        .onInterface(bus::kInterface)
        .withParameters<std::int32_t, std::int32_t>();
    object_->finishRegistration();
}

PlantronicsSim::~PlantronicsSim() { object_.reset(); }

void PlantronicsSim::RaiseState(std::int32_t callId, std::int32_t state) {
    object_->emitSignal("StateRaised").onInterface(bus::kInterface).withArguments(callId, state);
}

bool PlantronicsSim::Press(const std::string& button) {
    std::optional<std::pair<std::int32_t, std::int32_t>> raised;
    {
        std::lock_guard lock(mutex_);
        for (const auto& rule : kButtons) {
            if (button != rule.button) continue;
            if (rule.muted) {
                if (*rule.muted != muted_) continue;
                std::int32_t active = 0;
                for (const auto& [number, state] : calls_)
                    if (state == CallState::Active) active = number;
                muted_ = !muted_;
                raised.emplace(active, rule.state);
                break;
            }
            for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
                if (it->second == *rule.call) {
                    raised.emplace(it->first, rule.state);
                    break;
                }
            }
            if (raised) break;
        }
    }
    if (!raised) return false;
    RaiseState(raised->first, raised->second);
    return true;
}

std::vector<PlantronicsSim::CommandRow> PlantronicsSim::Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<sdbus::Struct<std::int32_t, std::string>> PlantronicsSim::Calls() {
    std::lock_guard lock(mutex_);
    std::vector<sdbus::Struct<std::int32_t, std::string>> rows;
    for (const auto& [number, state] : calls_) rows.emplace_back(number, StateWord(state));
    return rows;
}

void PlantronicsSim::Command(const std::string& name, std::int32_t call, std::int32_t contact,
                             const std::vector<std::int32_t>& arguments) {
    std::lock_guard lock(mutex_);
    commands_.emplace_back(name, call, contact, arguments);
    if (name == "muteCall") {
        muted_ = !arguments.empty() && arguments.front() != 0;
        return;
    }
    for (const auto& rule : kCommands) {
        if (name != rule.command) continue;
        if (rule.state)
            calls_[call] = *rule.state;
        else
            calls_.erase(call);
        return;
    }
}

}  // namespace headsetsim
