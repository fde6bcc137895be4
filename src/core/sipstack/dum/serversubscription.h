#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/dum/baseusage.h"

namespace sip {

class Contents;
class Dialog;
class ServerSubscriptionHandler;
class SipMessage;

// The notifier side of one subscription (RFC 6665 4.2): made by the request that created it (a
// REFER, RFC 3515), it is answered by the application with accept or reject, then sends
// NOTIFYs with the subscription's state until it expires, is ended here, is unsubscribed or
// the subscriber refuses a NOTIFY. It lives in the dialog of its request and shares that
// dialog's CSeq space with the dialog's other usages. The operations that build a message
// (accept, reject, update) return it so that headers can be added before send().
//
// Owned by its dialog set; the application holds handles. Used on the usage manager's thread,
// whose event loop runs the expiry timer.
class ServerSubscription : public BaseUsage {
public:
    // The reasons of a terminated Subscription-State (RFC 6665 4.1.3).
    enum class TerminateReason { NoResource, Timeout, Rejected, Deactivated, Probation, GiveUp };

    // `request` created the subscription and waits for accept or reject; `expires` is the
    // duration accept grants, in seconds.
    ServerSubscription(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                       ServerSubscriptionHandler& handler, const SipMessage& request,
                       std::string eventType, std::string id, std::uint32_t expires);
    ~ServerSubscription() override;

    ServerSubscriptionHandle getHandle();
    const std::string& getEventType() const { return mEventType; }
    // The "id" parameter of the subscription's Event header; for a REFER, its CSeq.
    const std::string& getId() const { return mId; }
    std::uint32_t getExpires() const { return mExpires; }
    bool isActive() const { return mActive; }
    bool isTerminated() const { return mTerminated; }
    // Whether a request (the creating one or a refresh) waits for accept or reject.
    bool hasPendingRequest() const { return mPendingRequest != nullptr; }

    // The 2xx for the pending request; send it with send(). Throws UsageUseException with no
    // request pending or a code that is no 2xx.
    SipMessage& accept(int statusCode = 200);
    // The failure for the pending request; sent, it ends a subscription that was never
    // accepted. Throws UsageUseException with no request pending or a code outside 300-699.
    SipMessage& reject(int statusCode);
    // A NOTIFY with the current state and `contents` (none when null), which are also kept for
    // the NOTIFY a refresh brings; send it with send(). Throws UsageUseException before the
    // subscription is accepted or after it ended.
    SipMessage& update(const Contents* contents);
    // Sends a NOTIFY with "terminated" and `reason` (and `contents` when given) and ends the
    // subscription. Nothing is sent before it was accepted: the pending request gets 603.
    void end(TerminateReason reason, const Contents* contents = nullptr);
    void end() override { end(TerminateReason::NoResource); }
    // Sends what accept, reject or update built.
    void send(SipMessage& message);

    // For the dialog set.
    // Whether a SUBSCRIBE in the dialog names this subscription (Event type and id).
    bool matches(const SipMessage& subscribe) const;
    // Whether a response is to one of this subscription's NOTIFYs.
    bool sentNotify(const SipMessage& response) const;
    const Dialog& getDialog() const { return mDialog; }
    void dispatchRequest(const SipMessage& subscribe);
    void dispatchResponse(const SipMessage& response);
    // The dialog has ended under the subscription: it ends without sending anything.
    void dialogGone();

private:
    std::unique_ptr<SipMessage> makeNotify(const std::string& state, const Contents* contents);
    void startExpiryTimer();
    void stopExpiryTimer();
    void terminate();

    ServerSubscriptionHandler& mHandler;
    Dialog& mDialog;
    std::string mEventType;
    std::string mId;
    std::uint32_t mExpires;
    // The request waiting to be answered; null when none waits.
    std::unique_ptr<SipMessage> mPendingRequest;
    // Whether mPendingRequest is the creating request rather than a refresh.
    bool mCreating = true;
    std::unique_ptr<SipMessage> mLastMessage;
    std::unique_ptr<Contents> mLastContents;
    // The CSeqs of NOTIFYs without a final response yet.
    std::vector<std::uint32_t> mOpenNotifies;
    std::uint64_t mExpiryTimer = 0;
    bool mActive = false;
    bool mTerminated = false;
};

}  // namespace sip
