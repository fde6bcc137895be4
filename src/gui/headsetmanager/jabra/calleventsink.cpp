#include "headsetmanager/jabra/calleventsink.h"

#include <array>
#include <exception>

#include "client/api/callservice.h"
#include "headsetmanager/headsetlog.h"
#include "headsetmanager/jabra/jabramanager.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"

namespace jabra {

namespace {

constexpr std::array<const char*, 19> kInputNames{
    "Undefined", "OffHook", "Mute",     "Flash",    "Redial", "Key0", "Key1",
    "Key2",      "Key3",    "Key4",     "Key5",     "Key6",   "Key7", "Key8",
    "Key9",      "KeyStar", "KeyPound", "KeyClear", "Online"};

void NothingToDo() { ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << " => Nothing to do"; }

}  // namespace

CallEventSink::CallEventSink(varno::CallService& callService, JabraManager& manager)
    : callService_(callService), manager_(manager) {}

std::string CallEventSink::InputName(Jabra_HidInput input) {
    const auto value = static_cast<int>(input);
    if (value >= 0 && value < static_cast<int>(kInputNames.size())) return kInputNames[value];
    return "Input(" + std::to_string(value) + ")";
}

void CallEventSink::ButtonInDataTranslatedFunc(std::uint16_t id, Jabra_HidInput input,
                                               bool buttonInData) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace)
        << "---> CallEventSink::ButtonInDataTranslatedFunc deviceID: " << std::to_string(id)
        << ", translatedInData: " << InputName(input)
        << ", buttonInData: " << (buttonInData ? "1" : "0");
    std::lock_guard lock(lock_);
    manager_.EnsureDevice(id);
    try {
        switch (input) {
            case OffHook: OnOffHook(id, buttonInData); break;
            case Mute:
                ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
                    << "Mute: " << (buttonInData ? "1" : "0");
                ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
                    << " => callService_.setSystemMicMuted(" << (buttonInData ? "1" : "0") << ")";
                callService_.setSystemMicMuted(buttonInData);
                break;
            case Flash: OnFlash(id); break;
            default: break;
        }
    } catch (const std::exception& e) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::error)
            << "CallEventSink::ButtonInDataTranslatedFunc error: " << e.what();
    }
}

void CallEventSink::OnOffHook(std::uint16_t id, bool buttonInData) {
    const std::string current = manager_.GetCurrentCallId();
    const std::string pending = manager_.GetPendingCallId();
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << "CurrentCallId: '" << current << "', PendingCallId: '" << pending << "'";
    if (buttonInData) {
        if (pending.empty()) return NothingToDo();
        return Request("answerCall", pending, &varno::CallService::answerCall);
    }
    // On-hook: with a call ringing beside the current one, the headset takes the ringing one.
    if (!pending.empty()) {
        if (!current.empty())
            return Request("answerCall", pending, &varno::CallService::answerCall);
        if (manager_.ShouldIgnoreHangupFromHeadset()) return;
        return Request("hangupCall", pending, &varno::CallService::hangupCall);
    }
    if (current.empty()) return NothingToDo();
    if (Jabra_IsHoldSupported(id) && manager_.IsHeld(id)) return NothingToDo();
    if (manager_.ShouldIgnoreHangupFromHeadset()) return;
    Request("hangupCall", current, &varno::CallService::hangupCall);
}

void CallEventSink::OnFlash(std::uint16_t id) {
    const std::string pending = manager_.GetPendingCallId();
    if (!pending.empty()) return Request("answerCall", pending, &varno::CallService::answerCall);
    const std::string current = manager_.GetCurrentCallId();
    if (current.empty()) return;
    if (manager_.IsHeld(id)) return Request("resumeCall", current, &varno::CallService::resumeCall);
    Request("holdCall", current, &varno::CallService::holdCall);
}

void CallEventSink::Request(const char* name, const std::string& callId,
                            void (varno::CallService::*request)(const std::string&)) {
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
        << " => callService_." << name << "(" << callId << ")";
    (callService_.*request)(callId);
}

}  // namespace jabra
