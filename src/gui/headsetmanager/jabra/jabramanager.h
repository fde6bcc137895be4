#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "headsetmanager/jabra/ignorefalsehanguplock.h"
#include "headsetmanager/sdk/jabra/jabrasdk.h"

namespace varno {
class CallService;
}

namespace jabra {

class CallEventSink;

// The Jabra side of the built-in headset support while its connector is connected: initialises
// the headset runtime, keeps the table of attached headsets, hands their buttons to the event
// sink, registers the call-state handler with the client library and remembers the current
// and the pending call. Made and destroyed on the client library's discovery thread (or the GUI
// thread at exit); the runtime's callbacks come on its own thread under the process-wide Jabra
// lock, the call-state handler's calls on the library's event thread.
class JabraManager {
public:
    // Throws what registering the call-state handler throws, after undoing the rest.
    explicit JabraManager(varno::CallService& callService);
    virtual ~JabraManager();
    JabraManager(const JabraManager&) = delete;
    JabraManager& operator=(const JabraManager&) = delete;

    void SetCurrentCallId(const std::string& id);
    void ClearCurrentCallId();
    void SetPendingCallId(const std::string& id);
    void ClearPendingCallId();
    std::string GetCurrentCallId();
    std::string GetPendingCallId();
    bool HasCurrentCallId();
    bool HasPendingCallId();

    // The headsets known, in ascending id; their held flags. A record is made for an unknown
    // id by EnsureDevice (runtime thread, under the Jabra lock).
    std::vector<std::uint16_t> DeviceIds();
    bool IsHeld(std::uint16_t id);
    void SetHeld(std::uint16_t id, bool held);
    void EnsureDevice(std::uint16_t id);

    // Arms the one-shot filter for the on-hook report the program's own hook change causes.
    IgnoreFalseHangupLock IgnoreFalseHangupFromHeadset();
    // Whether an on-hook report is to be swallowed; consumes the filter.
    bool ShouldIgnoreHangupFromHeadset();
    // Waits (at most 1000 ms) for the armed filter to be consumed, then disarms it.
    void WaitForFalseHangupFromHeadset();

private:
    struct DeviceRecord {
        Jabra_DeviceInfo info{};
        bool held = false;
    };

    void Init();
    static void FirstScanDoneFunc();
    static void DeviceAttachedFunc(Jabra_DeviceInfo info);
    static void DeviceRemovedFunc(unsigned short id);
    static void ButtonInDataRawHidFunc(unsigned short id, unsigned short usagePage,
                                       unsigned short usage, bool buttonInData);
    static void ButtonInDataTranslatedFunc(unsigned short id, Jabra_HidInput input,
                                           bool buttonInData);

    // Guards the table for the call-state handler, which must not take the Jabra lock.
    std::mutex tableLock_;
    std::map<std::uint16_t, DeviceRecord> deviceTable_;
    varno::CallService& callService_;
    std::unique_ptr<CallEventSink> eventSink_;
    std::mutex callIdLock_;
    std::string currentCallId_;
    std::string pendingCallId_;
    std::mutex falseHangupLock_;
    std::condition_variable falseHangupSignal_;
    bool falseHangupPending_ = false;
    // 100 ns ticks of the system clock.
    std::int64_t falseHangupStart_ = 0;
};

}  // namespace jabra
