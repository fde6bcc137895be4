#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "sipstack/dum/baseusage.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

class ClientSubscriptionHandler;
class Dialog;
class SipMessage;

// The subscriber side of one subscription (RFC 6665 4.1), of any event package. It is made
// either by a SUBSCRIBE this agent sends (DialogUsageManager::makeSubscription), then bound to
// the dialog of the first NOTIFY or 2xx (each further fork that NOTIFYs gets its own
// subscription and dialog, 4.1.2.4), or in an existing dialog by the first NOTIFY of the
// implicit subscription of a REFER this agent sent (RFC 3515 2.4.4).
//
// Each NOTIFY is reported to the handler, which answers it with acceptUpdate or rejectUpdate.
// The subscription is refreshed before it expires (4.1.2.2); a NOTIFY with "terminated" ends it,
// or, for the reasons that allow it (4.1.3), subscribes again when the handler asks to, never
// sooner than the notifier's retry-after ("probation", "giveup") or a growing back-off. It
// shares its dialog's CSeq space with the dialog's other usages; one SUBSCRIBE is under way at
// a time, what is asked meanwhile goes after it.
//
// Owned by its dialog set; the application holds handles. Used on the usage manager's thread,
// whose event loop runs the timers.
class ClientSubscription : public BaseUsage {
public:
    // Refreshes are sent this share of the granted duration after it was granted.
    static constexpr unsigned kRefreshPercent = 90;
    // The first back-off after "probation" or "giveup" without retry-after; it doubles with
    // each attempt that does not get a NOTIFY, up to kMaxBackoffSeconds.
    static constexpr unsigned kFirstBackoffSeconds = 30;
    static constexpr unsigned kMaxBackoffSeconds = 1800;

    // In the existing `dialog`, made by its first NOTIFY.
    ClientSubscription(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                       ClientSubscriptionHandler& handler, std::string eventType, std::string id);
    // For the SUBSCRIBE `subscribe` (the dialog set's own, or a copy for a fork) in `dialog`,
    // null until a NOTIFY or 2xx names it.
    ClientSubscription(DialogUsageManager& dum, DialogSet& dialogSet,
                       ClientSubscriptionHandler& handler, std::shared_ptr<SipMessage> subscribe,
                       Dialog* dialog);
    ~ClientSubscription() override;

    ClientSubscriptionHandle getHandle();
    const std::string& getEventType() const { return mEventType; }
    // The "id" parameter of the subscription's Event header; for a REFER, its CSeq.
    const std::string& getId() const { return mId; }
    bool isTerminated() const { return mTerminated; }
    // The duration the notifier granted last, in seconds (0 before it said).
    unsigned getExpires() const { return mExpires; }

    // Answers the NOTIFY being reported; throw UsageUseException when none is, or for a code
    // of the wrong class.
    void acceptUpdate(int statusCode = 200);
    void rejectUpdate(int statusCode = 400);
    // Sends a refresh SUBSCRIBE now, or once the one under way is answered; `expires` 0 keeps
    // the duration asked for so far.
    void requestRefresh(unsigned expires = 0);
    // Ends the subscription. Unless `immediate`, an unsubscribe (SUBSCRIBE with Expires 0,
    // 4.1.2.3) is sent and the subscription ends with the notifier's final NOTIFY, a failure
    // answer, or 64*T1 without either (a REFER's subscription ends once it is sent); with
    // `immediate` nothing is sent and it ends at once. onTerminated follows either way.
    void end(bool immediate);
    void end() override { end(false); }

    // Whether `notify` names the event (type and id) that `subscribe` asked for; false when
    // either Event header is missing or malformed.
    static bool sameEvent(const SipMessage& subscribe, const SipMessage& notify);

    // For the dialog set.
    // Whether a NOTIFY names this subscription (Event type and id).
    bool matches(const SipMessage& notify) const;
    // Null until a NOTIFY or 2xx made the dialog.
    const Dialog* getDialog() const { return mDialog; }
    // The SUBSCRIBE as last sent (the set answers challenges to the first one in it); null for
    // a REFER's subscription that sent none.
    SipMessage* getSubscribe() { return mSubscribe.get(); }
    // Whether `response` answers the SUBSCRIBE under way.
    bool answers(const SipMessage& response) const;
    // Sends the first SUBSCRIBE.
    void send();
    // The dialog of the subscription's fork is now known.
    void bind(Dialog& dialog);
    void dispatchNotify(const SipMessage& notify);
    void dispatchResponse(const SipMessage& response);
    // The dialog has ended under the subscription: it ends without sending anything.
    void dialogGone();
    void flowTerminated(FlowKey flow);

private:
    enum class Next { None, Refresh, Unsubscribe };

    void answer(int statusCode);
    // Sends a SUBSCRIBE with `expires` in the dialog, or the first one again without a dialog.
    void sendSubscribe(unsigned expires);
    void sendNext();
    void onSuccessResponse(const SipMessage& response);
    void onFailureResponse(const SipMessage& response);
    // A terminating NOTIFY: ends or, where its reason allows, subscribes again.
    void onTerminatingNotify(const SipMessage& notify);
    // Asks the handler whether to subscribe again; true when `action` was scheduled.
    bool retry(int peerSeconds, const SipMessage& message, bool backOff,
               void (ClientSubscription::*action)());
    // Lets go of the dialog of a subscription this agent's SUBSCRIBE made (it has no other
    // usage); it is deleted with this object.
    void releaseDialog();
    // Starts over outside any dialog (a new subscription, 4.1.2.4).
    void resubscribe();
    void scheduleRefresh(unsigned seconds);
    void startTimer(std::uint64_t& timer, std::chrono::milliseconds delay,
                    void (ClientSubscription::*action)());
    void stopTimer(std::uint64_t& timer);
    void onRefreshTimer();
    void onNotifyTimer();
    void onEndTimer();
    void terminate(const SipMessage* message);

    ClientSubscriptionHandler& mHandler;
    Dialog* mDialog = nullptr;
    std::string mEventType;
    std::string mId;
    // The SUBSCRIBE as last sent; null for a REFER's subscription until it is refreshed.
    std::shared_ptr<SipMessage> mSubscribe;
    // Made by a SUBSCRIBE of this agent (not by a REFER): it owns its dialog and may subscribe
    // again.
    bool mMadeBySubscribe;
    std::unique_ptr<Dialog> mReleasedDialog;
    // The NOTIFY being reported, until it is answered.
    std::unique_ptr<SipMessage> mPendingNotify;
    std::uint32_t mLastNotifyCSeq = 0;
    unsigned mRequestedExpires = 0;
    unsigned mExpires = 0;
    unsigned mBackoff = 0;
    FlowKey mFlow = 0;
    Next mNext = Next::None;
    bool mPending = false;
    bool mGotNotify = false;
    bool mEnding = false;
    bool mRetriedMinExpires = false;
    bool mTerminated = false;
    std::uint64_t mTimer = 0;
    std::uint64_t mNotifyTimer = 0;
};

}  // namespace sip
