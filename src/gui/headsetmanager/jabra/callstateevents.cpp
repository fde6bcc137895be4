/*
 * Mirrors call progress onto the headsets: the call handlers keep the manager's current and
 * pending ids and held flags up to date, walk DeviceIds() and issue commands through Send. A call
 * becomes pending in onCalling or onRinging, current in onConnected, and onTerminated picks the
 * clean-up by which of the two ids matches. lock_ keeps the device loops of two events from
 * interleaving and guards ringing_; the manager guards its own state.
 */
#include "headsetmanager/jabra/callstateevents.h"

#include "headsetmanager/headsetlog.h"
#include "headsetmanager/jabra/jabramanager.h"
#include "headsetmanager/sdk/jabra/jabrasdk.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"

namespace jabra {

namespace {

const char* Bit(bool value) { return value ? "1" : "0"; }

// Logs the command, its value as a word, or as 1 or 0 where the value is computed, then sends it.
void Send(const char* name, bool (*command)(unsigned short, bool), std::uint16_t id, bool value,
          bool computed) {
    // The computed flag alters only the log text, not the value sent: SetHold(5, false, true) logs
    // "Jabra_SetHold 0 for device 5", SetHold(5, true) logs "Jabra_SetHold true for device 5".
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << name << " " << (computed ? Bit(value) : (value ? "true" : "false")) << " for device "
        << std::to_string(id);
    command(id, value);
}

void SetOffHook(std::uint16_t id, bool value, bool computed = false) {
    Send("Jabra_SetOffHook", &Jabra_SetOffHook, id, value, computed);
}

void SetRinger(std::uint16_t id, bool value) {
    Send("Jabra_SetRinger", &Jabra_SetRinger, id, value, false);
}

void SetHold(std::uint16_t id, bool value, bool computed = false) {
    Send("Jabra_SetHold", &Jabra_SetHold, id, value, computed);
}

// The entry line of a handler of one call.
void Enter(const char* name, const std::string& callId, const std::string& extra = {}) {
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace)
        << "---> " << name << " callId: " << callId << extra;
}

}  // namespace

CallStateEvents::CallStateEvents(JabraManager& manager) : manager_(manager) {}

void CallStateEvents::onConnecting(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onConnecting", callId);
}

void CallStateEvents::onCalling(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onCalling", callId);
    std::lock_guard lock(lock_);
    // The id stays pending until onConnected or onTerminated names the same call, or another call
    // takes its place.
    manager_.SetPendingCallId(callId);
    for (const auto id : manager_.DeviceIds()) {
        if (Jabra_IsDeviceAttached(id)) SetOffHook(id, true);
    }
}

void CallStateEvents::onRinging(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onRinging", callId);
    std::lock_guard lock(lock_);
    // EndCurrentCall reads this to learn that a second call still rings while the current one
    // ends.
    ringing_ = true;
    manager_.SetPendingCallId(callId);
    for (const auto id : manager_.DeviceIds()) {
        if (Jabra_IsDeviceAttached(id) && Jabra_IsRingerSupported(id)) SetRinger(id, true);
    }
}

void CallStateEvents::onConnected(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onConnected", callId);
    std::lock_guard lock(lock_);
    // Only the pending call's own connection ends the ringing state: if "7" connects while "9" is
    // pending, "9" and ringing_ stay as they are.
    if (callId == manager_.GetPendingCallId()) {
        manager_.ClearPendingCallId();
        ringing_ = false;
    }
    manager_.SetCurrentCallId(callId);
    for (const auto id : manager_.DeviceIds()) {
        if (!Jabra_IsDeviceAttached(id)) continue;
        SetOffHook(id, true);
        // A held flag left from an earlier call would otherwise carry over into this one.
        if (manager_.IsHeld(id)) {
            manager_.SetHeld(id, false);
            SetHold(id, false, true);
        }
        if (Jabra_IsRingerSupported(id)) SetRinger(id, false);
    }
}

void CallStateEvents::onOnHold(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onOnHold", callId);
    // Holding a call other than the current one must not put the headsets on hook.
    if (callId != manager_.GetCurrentCallId()) return;
    std::lock_guard lock(lock_);
    for (const auto id : manager_.DeviceIds()) {
        // Headsets already held are skipped, so a repeated event sends them nothing.
        if (!Jabra_IsHoldSupported(id) || manager_.IsHeld(id)) continue;
        SetHold(id, true);
        manager_.SetHeld(id, true);
        SetOffHook(id, false);
    }
}

void CallStateEvents::onResuming(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onResuming", callId);
    std::lock_guard lock(lock_);
    for (const auto id : manager_.DeviceIds()) {
        // The reverse of onOnHold: there hold is sent before on-hook, here off-hook goes out
        // before the hold is lifted.
        SetOffHook(id, true);
        if (Jabra_IsHoldSupported(id) && manager_.IsHeld(id)) {
            manager_.SetHeld(id, false);
            SetHold(id, false);
        }
    }
    // Made current again so that a later onOnHold or onTerminated for this call matches.
    manager_.SetCurrentCallId(callId);
}

void CallStateEvents::onTerminated(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("CallStateEvents::onTerminated", callId,
          ", CurrentCallId: " + manager_.GetCurrentCallId() +
              ", PendingCallId: " + manager_.GetPendingCallId());
    std::lock_guard lock(lock_);
    // With "7" current and "9" ringing, the end of "7" runs EndCurrentCall and leaves "9" pending;
    // the end of "9" runs EndPendingCall. An id that matches neither sends no command.
    if (callId == manager_.GetCurrentCallId()) {
        EndCurrentCall();
    } else if (callId == manager_.GetPendingCallId()) {
        EndPendingCall();
    }
}

void CallStateEvents::EndCurrentCall() {
    manager_.ClearCurrentCallId();
    for (const auto id : manager_.DeviceIds()) {
        if (!Jabra_IsDeviceAttached(id)) continue;
        // One lock per headset and pass; it stays empty unless armed below.
        IgnoreFalseHangupLock filter;
        if (Jabra_IsHoldSupported(id)) {
            const bool ringer = Jabra_IsRingerSupported(id);
            // Taking the headset off hold makes it report a hang-up of its own, which must not
            // end the call that still rings.
            if (ringing_) {
                // Armed before the commands that provoke the report, so that even an immediate
                // answer finds the filter set.
                filter = manager_.IgnoreFalseHangupFromHeadset();
                if (ringer) SetRinger(id, false);
                SetOffHook(id, true);
            }
            SetHold(id, false, true);
            manager_.SetHeld(id, false);
            // The ringer was silenced for the hold change and now resumes for the call still
            // pending.
            if (ringing_ && ringer) SetRinger(id, true);
        }
        SetOffHook(id, false);
        // An armed filter waits here, up to 1000 ms, before the next headset is touched; lock_
        // stays held meanwhile. An empty one returns at once.
        filter.Release();
    }
}

void CallStateEvents::EndPendingCall() {
    ringing_ = false;
    // Rejecting "9" while "7" is current sends off-hook 1, so the talk goes on; with no current
    // call it sends 0 and the headset hangs up.
    const bool offHook = manager_.HasCurrentCallId();
    for (const auto id : manager_.DeviceIds()) {
        if (!Jabra_IsDeviceAttached(id)) continue;
        if (Jabra_IsRingerSupported(id)) SetRinger(id, false);
        SetOffHook(id, offHook, true);
    }
    manager_.ClearPendingCallId();
}

void CallStateEvents::onSystemMicMuteChanged(bool muted) {
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "JabraManager::MuteMic(" << Bit(muted) << ")";
    std::lock_guard lock(lock_);
    for (const auto id : manager_.DeviceIds()) {
        // No call id is consulted, so the mute state also reaches headsets between calls.
        if (!Jabra_IsDeviceAttached(id) || !Jabra_IsMuteSupported(id)) continue;
        Send("Jabra_SetMute", &Jabra_SetMute, id, muted, true);
    }
}

}  // namespace jabra
