#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "rpc/idl/CallStateEvents.h"

namespace spokes {
class ICallCommand;
class ICall;
class IContact;
}  // namespace spokes

namespace plantronics {

class Call;
class Contact;

// Passes the engine's call-state events to the headset runtime's call commands, with a call and
// a contact object per engine call, from the first command that names the call to its end. Owned
// by the client library, which calls it on its event thread one event at a time.
// The events not overridden here tell the headsets nothing.
class DialcraftCallEvents : public varno::remoting::CallStateEventsNull {
public:
    explicit DialcraftCallEvents(spokes::ICallCommand& headsetCntrl);
    ~DialcraftCallEvents() override;

    void onCalling(const std::string& callId) override;
    void onRinging(const std::string& callId) override;
    void onConnected(const std::string& callId) override;
    void onOnHold(const std::string& callId) override;
    void onResuming(const std::string& callId) override;
    void onTransferring(const std::string& callId) override;
    void onTerminated(const std::string& callId) override;
    void onSystemMicMuteChanged(bool muted) override;

    // The objects of the engine call `callId`, made on first use. Throw std::invalid_argument or
    // std::out_of_range when the id is not a decimal number that fits 32 bits.
    spokes::ICall* createCall(const std::string& callId);
    spokes::IContact* createContact(const std::string& callId);

private:
    spokes::ICallCommand& headsetCntrl_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Call>> calls_;
    std::map<std::string, std::shared_ptr<Contact>> contacts_;
};

}  // namespace plantronics
