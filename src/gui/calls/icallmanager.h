#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace sip {
class NameAddr;
}

namespace mdl {

class Contact;
class ILocalCallChannel;
struct CallOptions;
struct ReplaceCallInfo;

// The user interface's one way to start a call to an address. From the user's "call with"
// choice it runs the call on this computer, on another of the user's registered devices through
// call control, or on a provisioned answer place through the server's click-to-call service,
// and it holds the options of the next call. GUI thread only.
class ICallManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~ICallManager() = default;

    // The same record for the manager's whole life; callers read and write it in place.
    virtual CallOptions* GetCallOptions() = 0;
    // Calls an address from a history or log item; the call when it runs on this computer.
    virtual std::shared_ptr<ILocalCallChannel> CallAddress(sip::NameAddr target) = 0;
    // Calls the number part of what the user dialled; `postDialDigits` (from its pause character
    // on) play into the call once it connects on this computer. A call that runs elsewhere gets
    // no digits.
    virtual std::shared_ptr<ILocalCallChannel> DialAddress(sip::NameAddr target,
                                                           const std::wstring& postDialDigits) = 0;
    // Calls a contact's address; call control dials the address's user and host.
    virtual void PlaceCall(sip::NameAddr target, std::shared_ptr<Contact> contact,
                           const ReplaceCallInfo* replace, bool start) = 0;
    // The same with the text call control dials.
    virtual void PlaceCall(sip::NameAddr target, const std::wstring& destination,
                           std::shared_ptr<Contact> contact, const ReplaceCallInfo* replace,
                           bool start) = 0;
    // (label, type) of each provisioned answer place, in the provisioned order.
    virtual std::vector<std::pair<std::wstring, std::wstring>> GetAnswerPlaces() = 0;
    // After the per-call options have been reset.
    virtual Connection ConnectOptionsReset(std::function<void()> slot) = 0;
};

}  // namespace mdl
