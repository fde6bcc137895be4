#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headsetmanager/sdk/jabra/jabrasdk.h"

namespace jabrasim {

// The simulated headset runtime behind jabrasdk.h, and the link through which headsets come and
// go and buttons are pressed (tests in process, the headset simulator over the session bus).
// Callbacks run on the runtime's own thread in the order the link's changes were made. One per
// process; any thread.
class DeviceLink {
public:
    struct Features {
        bool ringer = true;
        bool hold = true;
        bool mute = true;
    };
    // One command the program sent a headset.
    struct Command {
        std::uint16_t device = 0;
        // "offhook", "ringer", "hold" or "mute".
        std::string command;
        bool value = false;
        std::chrono::system_clock::time_point time;
    };
    struct Callbacks {
        Jabra_FirstScanDoneFunc firstScanDone = nullptr;
        Jabra_DeviceAttachedFunc deviceAttached = nullptr;
        Jabra_DeviceRemovedFunc deviceRemoved = nullptr;
        Jabra_ButtonInDataRawHidFunc rawHid = nullptr;
        Jabra_ButtonInDataTranslatedFunc translated = nullptr;
    };

    static DeviceLink& Instance();
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // False when a headset with `id` is attached already.
    bool Attach(std::uint16_t id, const std::string& name, std::uint16_t version,
                Features features);
    // False when no headset with `id` is attached.
    bool Detach(std::uint16_t id);
    // A translated button report; false when no headset with `id` is attached.
    bool Press(std::uint16_t id, Jabra_HidInput input, bool value);
    std::vector<Command> Commands() const;
    void ClearCommands();
    // Told of every command after it is recorded, on the sender's thread; empty: nobody.
    void SetCommandObserver(std::function<void(const Command&)> observer);
    // How long after the program puts a ringing headset on-hook the headset reports on-hook
    // itself; zero: it never does.
    void SetHookEcho(std::chrono::milliseconds delay);

    // The SDK side.
    bool Initialize(const Callbacks& callbacks);
    bool Uninitialize();
    bool IsAttached(std::uint16_t id) const;
    bool Supports(std::uint16_t id, bool Features::*feature) const;
    bool Set(std::uint16_t id, const char* command, bool value);

private:
    struct Device {
        Jabra_DeviceInfo info{};
        Features features;
        bool ringing = false;
    };
    struct Report {
        std::chrono::steady_clock::time_point due;
        std::function<void(const Callbacks&)> deliver;
    };

    DeviceLink();
    void Queue(std::function<void(const Callbacks&)> deliver,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void Run(const std::stop_token& stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<std::uint16_t, Device> devices_;
    // Names are never freed, so a reported device's text outlives its removal report.
    std::set<std::string> names_;
    std::vector<Command> commands_;
    std::chrono::milliseconds hookEcho_{0};
    std::function<void(const Command&)> observer_;
    bool initialized_ = false;
    Callbacks callbacks_;
    std::deque<Report> reports_;
    std::jthread thread_;
};

}  // namespace jabrasim
