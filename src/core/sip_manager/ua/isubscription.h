#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "sip_manager/ua/istoppableusage.h"
#include "sipstack/dum/handle.h"

namespace sip {
class Contents;
class SipMessage;
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class SubscriptionUac;

// One outgoing SUBSCRIBE dialog of any event package (RFC 6665), as the engine sees it: what it
// takes to make it again, the stack's handle of the running subscription, and signals for each
// NOTIFY body, for its end and for a finished stop. Implemented by Subscription; owned through
// shared pointers by its usage, never by the stack. Used on the GUI thread.
class ISubscription : public IStoppableUsage {
public:
    // Thrown by a listener of the update signal whose NOTIFY body is not of the type it expects;
    // the NOTIFY is answered 415.
    class UnknownMediaTypeException : public std::exception {
    public:
        const char* what() const noexcept override { return "unexpected NOTIFY body type"; }
    };

    // The body of an active NOTIFY; null when it had none. What a listener throws decides the
    // NOTIFY's answer.
    using UpdateSlot = std::function<void(sip::Contents*)>;
    // Status code (0 for a terminating NOTIFY or none at all) and the Subscription-State reason.
    using TerminatedSlot = std::function<void(long, const std::wstring&)>;

    virtual void SetHandle(sip::ClientSubscriptionHandle handle) = 0;
    virtual sip::ClientSubscriptionHandle GetHandle() const = 0;
    virtual const sip::Uri& GetResourceUri() const = 0;
    // Keeps a copy of `contents` (none for null) as the body of every SUBSCRIBE of the dialog.
    virtual void SetContents(const sip::Contents* contents) = 0;
    // Still owned by the subscription; null when none.
    virtual const sip::Contents* GetContents() const = 0;
    virtual std::shared_ptr<sip::UserProfile> GetUserProfile() const = 0;
    virtual SubscriptionUac& GetSubscriptionUac() const = 0;
    // Asks the stack for a refresh SUBSCRIBE now; nothing while stopping or without a stack usage.
    virtual void RequestRefresh() = 0;
    // Whether the stack's usage still lives.
    virtual bool IsValid() const = 0;
    virtual boost::signals2::connection ConnectOnTerminated(TerminatedSlot slot) = 0;
    virtual boost::signals2::connection ConnectOnUpdate(UpdateSlot slot) = 0;

    // The stack's callbacks, passed on by the client handler after it has set the handle.
    virtual void onUpdatePending(const sip::SipMessage& notify, bool outOfOrder) = 0;
    virtual void onUpdateActive(const sip::SipMessage& notify, bool outOfOrder) = 0;
    virtual int onRequestRetry(int retrySeconds, const sip::SipMessage& response) = 0;
    virtual void onTerminated(const sip::SipMessage* message) = 0;
    virtual void onNewSubscription(const sip::SipMessage& notify) = 0;
    virtual void onReadyToSend(sip::SipMessage& message) = 0;
    virtual void onNotifyNotReceived() = 0;
};

}  // namespace mdl
