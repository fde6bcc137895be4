#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sipstack/dum/baseusage.h"

namespace sip {

class ClientSubscriptionHandler;
class Dialog;
class SipMessage;

// The subscriber side of one subscription (RFC 6665 4.1) in an existing dialog: made by the
// first NOTIFY of the implicit subscription of a REFER this agent sent (RFC 3515 2.4.4). Each
// NOTIFY is reported to the handler, which answers it with acceptUpdate or rejectUpdate; a
// terminating NOTIFY ends the subscription. It shares the dialog's CSeq space with the dialog's
// other usages.
//
// Owned by its dialog set; the application holds handles. Used on the usage manager's thread.
class ClientSubscription : public BaseUsage {
public:
    ClientSubscription(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                       ClientSubscriptionHandler& handler, std::string eventType, std::string id);
    ~ClientSubscription() override;

    ClientSubscriptionHandle getHandle();
    const std::string& getEventType() const { return mEventType; }
    // The "id" parameter of the subscription's Event header; for a REFER, its CSeq.
    const std::string& getId() const { return mId; }
    bool isTerminated() const { return mTerminated; }

    // Answers the NOTIFY being reported; throw UsageUseException when none is, or for a code
    // of the wrong class.
    void acceptUpdate(int statusCode = 200);
    void rejectUpdate(int statusCode = 400);
    // Ends the subscription: an unsubscribe (SUBSCRIBE with Expires 0, RFC 6665 4.1.2.3) is
    // sent unless `immediate`; either way it is over at once and onTerminated is called.
    void end(bool immediate);
    void end() override { end(false); }

    // For the dialog set.
    // Whether a NOTIFY in the dialog names this subscription (Event type and id).
    bool matches(const SipMessage& notify) const;
    const Dialog& getDialog() const { return mDialog; }
    void dispatchNotify(const SipMessage& notify);
    // The dialog has ended under the subscription: it ends without sending anything.
    void dialogGone();

private:
    void answer(int statusCode);
    void terminate(const SipMessage* message);

    ClientSubscriptionHandler& mHandler;
    Dialog& mDialog;
    std::string mEventType;
    std::string mId;
    // The NOTIFY being reported, until it is answered.
    std::unique_ptr<SipMessage> mPendingNotify;
    std::uint32_t mLastNotifyCSeq = 0;
    bool mTerminated = false;
};

}  // namespace sip
