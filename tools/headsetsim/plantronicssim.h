#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace headsetsim {

// The second maker's simulated headset on the session bus: it hears every call command the
// program gives its runtime, follows the calls by number as the runtime does, and turns the
// buttons tests press into the call events the runtime would raise. Tests may also raise any
// event themselves.
class PlantronicsSim {
public:
    explicit PlantronicsSim(sdbus::IConnection& connection);
    ~PlantronicsSim();
    PlantronicsSim(const PlantronicsSim&) = delete;
    PlantronicsSim& operator=(const PlantronicsSim&) = delete;

    enum class CallState { Ringing, Active, Held };

private:
    using CommandRow =
        sdbus::Struct<std::string, std::int32_t, std::int32_t, std::vector<std::int32_t>>;

    void RaiseState(std::int32_t callId, std::int32_t state);
    // False when the button means nothing with the calls as they stand.
    bool Press(const std::string& button);
    std::vector<CommandRow> Commands();
    // The calls followed, as {number, "ringing" | "active" | "held"}.
    std::vector<sdbus::Struct<std::int32_t, std::string>> Calls();
    void Command(const std::string& name, std::int32_t call, std::int32_t contact,
                 const std::vector<std::int32_t>& arguments);

    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    std::vector<CommandRow> commands_;
    std::map<std::int32_t, CallState> calls_;
    bool muted_ = false;
};

}  // namespace headsetsim
