/*
 * Translates the engine's call-state events into commands on the headset runtime. A handler for a
 * call finds or makes the call object under the engine's call id, and a contact where the command
 * takes one, then issues the command with raw pointers to them. The maps own these objects, so the
 * pointers hold until onTerminated erases the entries or the handler object is destroyed. The lock
 * guards the maps alone and is not held while a runtime command runs. An id that is not a usable
 * number throws out of the handler before a command is issued.
 */
#include "headsetmanager/plantronics/dialcraftcallevents.h"

#include <stdexcept>

#include "headsetmanager/headsetlog.h"
#include "headsetmanager/plantronics/call.h"
#include "headsetmanager/plantronics/contact.h"
#include "headsetmanager/sdk/plantronics/spokessdk.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"

namespace plantronics {

namespace {

// The engine's call id as the runtime's call number: leading blanks and a sign allowed, the rest
// after the digits ignored.
std::int32_t CallNumber(const std::string& callId) {
    // "12" and "12x" both give 12, yet they stay separate entries in the maps, which are keyed by
    // the whole text.
    try {
        return std::stoi(callId);
    } catch (const std::invalid_argument&) {
        // The exception type is kept, while the message no longer depends on the standard library
        // in use.
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

void Enter(const char* name, const std::string& callId) {
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace) << "---> " << name << " callId=" << callId;
}

void Announce(const std::string& command) {
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace) << "headsetCntrl_->" << command;
}

// Zero is success. Another result is only logged, so the handler carries on with its remaining
// steps.
void Check(std::int32_t result, const char* error) {
    if (result != 0)
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace) << error << std::to_string(result);
}

}  // namespace

DialcraftCallEvents::DialcraftCallEvents(spokes::ICallCommand& headsetCntrl)
    : headsetCntrl_(headsetCntrl) {}

DialcraftCallEvents::~DialcraftCallEvents() {
    std::lock_guard lock(lock_);
    calls_.clear();
    contacts_.clear();
}

spokes::ICall* DialcraftCallEvents::createCall(const std::string& callId) {
    std::lock_guard lock(lock_);
    // The lookup inserts an empty pointer for a new id, and that is how a first use is recognised
    // below.
    auto& call = calls_[callId];
    if (!call) {
        try {
            call = std::make_shared<Call>(CallNumber(callId));
        } catch (...) {
            // Without this the empty entry would stay behind, and onConnected, which only asks
            // whether the id is in the map, would take the call for a known one.
            calls_.erase(callId);
            throw;
        }
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::info) << "Call " << callId << " created";
    }
    // The map keeps ownership. Later insertions do not move the object, so the pointer stays good
    // until this id is erased.
    return call.get();
}

spokes::IContact* DialcraftCallEvents::createContact(const std::string& callId) {
    std::lock_guard lock(lock_);
    auto& contact = contacts_[callId];
    if (!contact) {
        try {
            contact = std::make_shared<Contact>(CallNumber(callId));
        } catch (...) {
            contacts_.erase(callId);
            throw;
        }
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug) << "Contact " << callId << " created";
    }
    return contact.get();
}

void DialcraftCallEvents::onCalling(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onCalling", callId);
    auto* call = createCall(callId);
    auto* contact = createContact(callId);
    Announce("outgoingCall()");
    Check(headsetCntrl_.outgoingCall(call, contact, 0), "Error when calling outgoingCall: ");
}

void DialcraftCallEvents::onRinging(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onRinging", callId);
    auto* call = createCall(callId);
    auto* contact = createContact(callId);
    Announce("incomingCall()");
    Check(headsetCntrl_.incomingCall(call, contact, 0, 0), "Error when calling incomingCall: ");
}

void DialcraftCallEvents::onConnected(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onConnected", callId);
    // Must be read before createCall, which adds the id and would make every call look known. The
    // lock ends with the inner block because createCall takes the same non-recursive mutex.
    bool known = false;
    {
        std::lock_guard lock(lock_);
        known = calls_.contains(callId);
    }
    auto* call = createCall(callId);
    if (!known) {
        // Placed or answered elsewhere before the headset heard of it.
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
            << "Call " << callId << " doesn't exist. We call insertCall() to create it.";
        // The runtime is given the call first, so that the answeredCall below refers to one it has
        // been told of. A call that came through onCalling or onRinging skips this and goes
        // straight to answeredCall.
        auto* contact = createContact(callId);
        Announce("insertCall()");
        headsetCntrl_.insertCall(call, contact);
        Announce("setAudioRoute()");
        headsetCntrl_.setAudioRoute(call, 0);
    }
    Announce("answeredCall()");
    Check(headsetCntrl_.answeredCall(call), "Error when calling answeredCall: ");
}

void DialcraftCallEvents::onOnHold(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onOnHold", callId);
    auto* call = createCall(callId);
    Announce("holdCall()");
    headsetCntrl_.holdCall(call);
}

void DialcraftCallEvents::onResuming(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onResuming", callId);
    auto* call = createCall(callId);
    Announce("resumeCall()");
    headsetCntrl_.resumeCall(call);
}

void DialcraftCallEvents::onTransferring(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onTransferring", callId);
    // The call waits on hold while it is handed on.
    auto* call = createCall(callId);
    Announce("Transferring()");
    headsetCntrl_.holdCall(call);
}

void DialcraftCallEvents::onTerminated(const std::string& callId) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    Enter("DialcraftCallEvents::onTerminated", callId);
    // An id not seen before gets a fresh object here, so the command is issued for it too.
    auto* call = createCall(callId);
    createContact(callId);
    Announce("terminateCall()");
    Check(headsetCntrl_.terminateCall(call), "Error when calling terminatecall: ");
    // The entries go only after terminateCall has returned, since it works on the object the map
    // owns. They go even when the command reports an error, so a later event with the same id
    // starts with new objects.
    std::lock_guard lock(lock_);
    calls_.erase(callId);
    contacts_.erase(callId);
}

// Concerns the microphone and not one call, so it needs neither an id nor the maps.
void DialcraftCallEvents::onSystemMicMuteChanged(bool muted) {
    Announce(std::string("muteCall(") + (muted ? "1" : "0") + ")");
    headsetCntrl_.muteCall(muted);
}

}  // namespace plantronics
