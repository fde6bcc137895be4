/*
 * Connects three threads' worth of state: runtime callbacks reach the one live manager through
 * g_currentManager under g_jabraLock, and button reports go on to the event sink. The call-state
 * handler uses the id, table and filter methods, which take only the manager's own small locks.
 * Where both are needed, the Jabra lock is taken before tableLock_. The false hang-up filter is
 * armed, consumed by an on-hook report or timed out, and then disarmed.
 */
#include "headsetmanager/jabra/jabramanager.h"

#include <chrono>
#include <exception>

#include "client/api/callservice.h"
#include "headsetmanager/headsetlog.h"
#include "headsetmanager/jabra/calleventsink.h"
#include "headsetmanager/jabra/callstateevents.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"

namespace jabra {

namespace {

constexpr auto kFalseHangupWait = std::chrono::milliseconds(1000);
constexpr std::int64_t kTicksPerMillisecond = 10000;

// The runtime's callbacks are plain functions: they find the manager here, under this lock.
std::mutex g_jabraLock;
JabraManager* g_currentManager = nullptr;

// Nanoseconds divided by 100 give the ticks: 120 ms is 120,000,000 ns, so 1,200,000 ticks, and
// dividing by kTicksPerMillisecond gives 120 again.
std::int64_t SystemTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() /
           100;
}

}  // namespace

JabraManager::JabraManager(varno::CallService& callService) : callService_(callService) {
    // Held through the whole constructor, so a callback on the runtime's thread waits until the
    // manager is complete or has been undone.
    std::lock_guard jabraLock(g_jabraLock);
    g_currentManager = this;
    // Made before Init registers the callbacks, since they use the sink without a null check.
    eventSink_ = std::make_unique<CallEventSink>(callService_, *this);
    Init();
    try {
        callService_.setCallStateEventsHandler(std::make_unique<CallStateEvents>(*this));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the runtime, the global pointer
        // and the sink are undone here, still under the Jabra lock.
        Jabra_Uninitialize();
        g_currentManager = nullptr;
        eventSink_.reset();
        throw;
    }
}

JabraManager::~JabraManager() {
    {
        // Waits for a callback in progress; one that comes later finds a null manager and returns.
        // Only then can the sink be destroyed.
        std::lock_guard jabraLock(g_jabraLock);
        Jabra_Uninitialize();
        g_currentManager = nullptr;
    }
    eventSink_.reset();
}

void JabraManager::Init() {
    // Failure is logged but does not stop construction: the call-state handler is still
    // registered, over a table that starts empty.
    if (!Jabra_Initialize(&FirstScanDoneFunc, &DeviceAttachedFunc, &DeviceRemovedFunc,
                          &ButtonInDataRawHidFunc, &ButtonInDataTranslatedFunc, 0)) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::error) << "Could not initiate Jabra plugin.";
    }
}

void JabraManager::SetCurrentCallId(const std::string& id) {
    std::lock_guard lock(callIdLock_);
    currentCallId_ = id;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "CurrentCallId changed to: " << id;
}

void JabraManager::ClearCurrentCallId() {
    std::lock_guard lock(callIdLock_);
    currentCallId_.clear();
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "CurrentCallId cleared";
}

void JabraManager::SetPendingCallId(const std::string& id) {
    std::lock_guard lock(callIdLock_);
    pendingCallId_ = id;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "PendingCallId changed to: " << id;
}

void JabraManager::ClearPendingCallId() {
    std::lock_guard lock(callIdLock_);
    pendingCallId_.clear();
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "PendingCallId cleared";
}

std::string JabraManager::GetCurrentCallId() {
    std::lock_guard lock(callIdLock_);
    return currentCallId_;
}

std::string JabraManager::GetPendingCallId() {
    std::lock_guard lock(callIdLock_);
    return pendingCallId_;
}

bool JabraManager::HasCurrentCallId() { return !GetCurrentCallId().empty(); }

bool JabraManager::HasPendingCallId() { return !GetPendingCallId().empty(); }

// Returns a snapshot, so callers can send commands without holding tableLock_. A headset may
// vanish meanwhile; IsHeld then answers false and SetHeld does nothing.
std::vector<std::uint16_t> JabraManager::DeviceIds() {
    std::lock_guard lock(tableLock_);
    std::vector<std::uint16_t> ids;
    for (const auto& [id, record] : deviceTable_) ids.push_back(id);
    return ids;
}

bool JabraManager::IsHeld(std::uint16_t id) {
    std::lock_guard lock(tableLock_);
    const auto it = deviceTable_.find(id);
    return it != deviceTable_.end() && it->second.held;
}

void JabraManager::SetHeld(std::uint16_t id, bool held) {
    std::lock_guard lock(tableLock_);
    const auto it = deviceTable_.find(id);
    if (it != deviceTable_.end()) it->second.held = held;
}

void JabraManager::EnsureDevice(std::uint16_t id) {
    std::lock_guard lock(tableLock_);
    // An existing record keeps its held flag; a new one starts not held and carries just the id.
    if (!deviceTable_.contains(id)) deviceTable_[id].info.deviceID = id;
}

// The flag belongs to the manager, not to one headset, so the next on-hook report passed to
// ShouldIgnoreHangupFromHeadset uses it up. The returned lock does the waiting when released or
// destroyed.
IgnoreFalseHangupLock JabraManager::IgnoreFalseHangupFromHeadset() {
    {
        std::lock_guard lock(falseHangupLock_);
        falseHangupPending_ = true;
        falseHangupStart_ = SystemTicks();
    }
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "The false hangup detection process started";
    return IgnoreFalseHangupLock(this);
}

// Answers true once per arming: if the report comes 120 ms after arming, it logs "120ms" and
// returns true, and the next report gets false and counts as a real hang-up.
bool JabraManager::ShouldIgnoreHangupFromHeadset() {
    bool pending = false;
    {
        std::lock_guard lock(falseHangupLock_);
        pending = falseHangupPending_;
        if (pending) {
            ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
                << "Ignoring false hangup from headset after "
                << std::to_string((SystemTicks() - falseHangupStart_) / kTicksPerMillisecond)
                << "ms";
            falseHangupPending_ = false;
        }
    }
    falseHangupSignal_.notify_all();
    return pending;
}

void JabraManager::WaitForFalseHangupFromHeadset() {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    std::unique_lock lock(falseHangupLock_);
    // The report may arrive before the wait begins; without this check, the log would not tell
    // that case apart.
    if (!falseHangupPending_) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
            << "falseHangupPending_ had already been cleared. No wait needed.";
        return;
    }
    // The mutex is free during the wait, so the runtime's thread can clear the flag; the predicate
    // filters out spurious wake-ups.
    falseHangupSignal_.wait_for(lock, kFalseHangupWait, [this] { return !falseHangupPending_; });
    // After a timeout the flag is still set; left so, it would swallow the user's next real
    // hang-up.
    falseHangupPending_ = false;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "falseHangupPending_ cleared.";
}

// Does nothing but wait for its turn on the Jabra lock.
void JabraManager::FirstScanDoneFunc() { std::lock_guard jabraLock(g_jabraLock); }

void JabraManager::DeviceAttachedFunc(Jabra_DeviceInfo info) {
    std::lock_guard jabraLock(g_jabraLock);
    JabraManager* manager = g_currentManager;
    if (manager == nullptr) return;
    {
        std::lock_guard lock(manager->tableLock_);
        // An id already in the table keeps its record, held flag included.
        manager->deviceTable_.try_emplace(info.deviceID, DeviceRecord{info, false});
    }
    // The version is the 16-bit field at byte offset 4.
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "Headset connected: " << (info.deviceName ? info.deviceName : "")
        << ", version: " << std::to_string(info.version);
}

void JabraManager::DeviceRemovedFunc(unsigned short id) {
    std::lock_guard jabraLock(g_jabraLock);
    JabraManager* manager = g_currentManager;
    if (manager == nullptr) return;
    std::lock_guard lock(manager->tableLock_);
    const auto it = manager->deviceTable_.find(id);
    if (it == manager->deviceTable_.end()) return;
    const char* name = it->second.info.deviceName;
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "Headset disconnected: " << (name ? name : "");
    manager->deviceTable_.erase(it);
}

void JabraManager::ButtonInDataRawHidFunc(unsigned short id, unsigned short usagePage,
                                          unsigned short usage, bool buttonInData) {
    std::lock_guard jabraLock(g_jabraLock);
    if (g_currentManager == nullptr) return;
    // Keeps a standard exception from passing through the plain callback into the runtime.
    try {
        g_currentManager->eventSink_->ButtonInDataRawHidFunc(id, usagePage, usage, buttonInData);
    } catch (const std::exception& e) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
            << "JabraManager::ButtonInDataRawHidFunc error: " << e.what();
    }
}

void JabraManager::ButtonInDataTranslatedFunc(unsigned short id, Jabra_HidInput input,
                                              bool buttonInData) {
    // Held until the sink returns, so the manager cannot be destroyed in the middle of a request.
    std::lock_guard jabraLock(g_jabraLock);
    if (g_currentManager == nullptr) return;
    try {
        g_currentManager->eventSink_->ButtonInDataTranslatedFunc(id, input, buttonInData);
    } catch (const std::exception& e) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
            << "JabraManager::ButtonInDataTranslatedFunc error: " << e.what();
    }
}

}  // namespace jabra
