/*
 * Simulates the headset runtime: it keeps the attached headsets, records the commands sent to them
 * and reports changes to the program through callbacks. Changes do not call the program directly
 * but queue a report with a due time, which the runtime thread delivers in order. Headsets may
 * attach before the program initializes; Initialize then reports them all at once. A single mutex
 * guards the whole state and is released while a callback or the command observer runs, so either
 * may call back into the link.
 */
#include "headsetmanager/sdk/jabra/devicelink.h"

#include <algorithm>

#include "platform/threadname.h"

namespace jabrasim {

DeviceLink& DeviceLink::Instance() {
    // Made on first use, and the language makes that initialization thread-safe.
    static DeviceLink link;
    return link;
}

// The thread uses the other members at once. It is declared last, so they are ready before it
// starts and still alive when its destructor joins it.
DeviceLink::DeviceLink() : thread_([this](const std::stop_token& stop) { Run(stop); }) {}

DeviceLink::~DeviceLink() {
    thread_.request_stop();
    wake_.notify_all();
}

bool DeviceLink::Attach(std::uint16_t id, const std::string& name, std::uint16_t version,
                        Features features) {
    std::lock_guard lock(mutex_);
    if (devices_.contains(id)) return false;
    Device device;
    device.info.deviceID = id;
    device.info.version = version;
    // Elements of a std::set do not move, so the pointer stays valid. A second headset with the
    // same name shares the stored text.
    device.info.deviceName = names_.insert(name).first->c_str();
    device.features = features;
    devices_[id] = device;
    // Before initialization nothing is queued, because Initialize reports the headsets present at
    // that time.
    if (initialized_) {
        // The report carries its own copy, as the headset may be detached before it is delivered.
        const Jabra_DeviceInfo info = device.info;
        Queue([info](const Callbacks& callbacks) { callbacks.deviceAttached(info); });
    }
    return true;
}

bool DeviceLink::Detach(std::uint16_t id) {
    std::lock_guard lock(mutex_);
    if (devices_.erase(id) == 0) return false;
    if (initialized_) Queue([id](const Callbacks& callbacks) { callbacks.deviceRemoved(id); });
    return true;
}

bool DeviceLink::Press(std::uint16_t id, Jabra_HidInput input, bool value) {
    std::lock_guard lock(mutex_);
    if (!devices_.contains(id)) return false;
    if (initialized_) {
        Queue([id, input, value](const Callbacks& callbacks) {
            callbacks.translated(id, input, value);
        });
    }
    return true;
}

std::vector<DeviceLink::Command> DeviceLink::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void DeviceLink::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

// Applies to later commands; an echo already queued keeps its due time.
void DeviceLink::SetHookEcho(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    hookEcho_ = delay;
}

bool DeviceLink::Initialize(const Callbacks& callbacks) {
    // All five callbacks must be given, since reports call them without a check.
    if (!callbacks.firstScanDone || !callbacks.deviceAttached || !callbacks.deviceRemoved ||
        !callbacks.rawHid || !callbacks.translated)
        return false;
    std::lock_guard lock(mutex_);
    if (initialized_) return false;
    initialized_ = true;
    callbacks_ = callbacks;
    // Attach reports go in first and the scan report last: with headsets 3 and 7 the program hears
    // attached 3, attached 7, first scan done.
    for (const auto& [id, device] : devices_) {
        const Jabra_DeviceInfo info = device.info;
        Queue([info](const Callbacks& callbacks) { callbacks.deviceAttached(info); });
    }
    Queue([](const Callbacks& callbacks) { callbacks.firstScanDone(); });
    return true;
}

bool DeviceLink::Uninitialize() {
    std::lock_guard lock(mutex_);
    if (!initialized_) return false;
    // A report already being delivered may still be waiting for the program's own lock, which
    // the caller may hold: it is not waited for, and nothing queued is delivered any more.
    initialized_ = false;
    reports_.clear();
    // Otherwise a ringer left on would make a later on-hook command produce an echo after the next
    // initialization.
    for (auto& [id, device] : devices_) device.ringing = false;
    return true;
}

bool DeviceLink::IsAttached(std::uint16_t id) const {
    std::lock_guard lock(mutex_);
    return devices_.contains(id);
}

// The feature is chosen by member pointer, such as &Features::hold. An unknown headset supports
// nothing.
bool DeviceLink::Supports(std::uint16_t id, bool Features::*feature) const {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(id);
    return it != devices_.end() && it->second.features.*feature;
}

bool DeviceLink::Set(std::uint16_t id, const char* command, bool value) {
    std::function<void(const Command&)> observer;
    Command sent{id, command, value, std::chrono::system_clock::now()};
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(id);
        if (it == devices_.end()) return false;
        commands_.push_back(sent);
        // Remembers the last ringer command, which decides about the echo below. With an echo of
        // 200 ms, ringer on and then offhook false queues an on-hook report 200 ms later; if
        // ringer off comes in between, there is none.
        if (sent.command == "ringer") it->second.ringing = value;
        // Hung up by the program while it rings, the headset reports the hook change back.
        if (sent.command == "offhook" && !value && it->second.ringing && hookEcho_.count() > 0) {
            Queue([id](const Callbacks& callbacks) { callbacks.translated(id, OffHook, false); },
                  hookEcho_);
        }
        observer = observer_;
    }
    // Called on a copy after the lock is released, so the observer may use the link, and a slow
    // one does not block other threads.
    if (observer) observer(sent);
    return true;
}

void DeviceLink::SetCommandObserver(std::function<void(const Command&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// The caller must hold the mutex, as the queue is changed without locking here.
void DeviceLink::Queue(std::function<void(const Callbacks&)> deliver,
                       std::chrono::milliseconds delay) {
    const Report report{std::chrono::steady_clock::now() + delay, std::move(deliver)};
    // Reports due at the same time keep their order.
    const auto at = std::upper_bound(
        reports_.begin(), reports_.end(), report,
        [](const Report& left, const Report& right) { return left.due < right.due; });
    reports_.insert(at, report);
    wake_.notify_all();
}

void DeviceLink::Run(const std::stop_token& stop) {
    SetThreadName("JabraRuntime");
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (reports_.empty()) {
            // A stop request ends this wait as well; the loop condition then sees it.
            wake_.wait(lock, stop, [this] { return !reports_.empty(); });
            continue;
        }
        const auto due = reports_.front().due;
        if (std::chrono::steady_clock::now() < due) {
            // An earlier report, or none after an uninitialize, ends the wait.
            wake_.wait_until(lock, stop, due, [this, due] {
                return reports_.empty() || reports_.front().due != due;
            });
            continue;
        }
        // Taken off the queue before unlocking, since other threads or the callback itself may
        // change the queue during delivery.
        Report report = std::move(reports_.front());
        reports_.pop_front();
        // Copied under the lock, so a new Initialize during delivery cannot change the set in use.
        const Callbacks callbacks = callbacks_;
        lock.unlock();
        report.deliver(callbacks);
        lock.lock();
    }
}

}  // namespace jabrasim
