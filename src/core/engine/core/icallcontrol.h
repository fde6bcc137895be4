#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "sipstack/dum/invitesessiontypes.h"

namespace mdl {

class RemoteId;

// The base of every call channel: start, answer, hold, resume, transfer and hang up, and the
// signals that report the outcome of hold, resume and transfer and the end of the call. The
// state-changed signal belongs to ILocalCallChannel. Shared-owned; used and signalled on the GUI
// thread, and observers may call back into the call from inside its signals.
class ICallControl {
public:
    // What a fallible operation did. Pending: the outcome comes later through the signals.
    enum OperationResult { Done = 0, Pending = 1, NotAllowed = 2 };

    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using Slot = std::function<void(ICallControl&)>;
    // (the call, the SIP stack's reason for the end of the INVITE session, the status code of
    // the response that ended it or 0)
    using TerminatedSlot = std::function<void(ICallControl&, sip::TerminatedReason, int)>;

    virtual ~ICallControl() = default;

    // Starts an outgoing call (sends the INVITE).
    virtual void InitOutgoing() = 0;
    // Answers from the user interface.
    virtual void AnswerClick() = 0;
    // Puts the call on hold; NotAllowed hands nothing to the call.
    virtual OperationResult Hold() = 0;
    // What Hold would return now, as 0, 1 or 2.
    virtual int GetHoldState() = 0;
    // Attended transfer to `other`. Throws std::runtime_error "Transfer channel already set"
    // while a transfer target call is set.
    virtual OperationResult TransferToChannel(const std::shared_ptr<ICallControl>& other) = 0;
    // The call came from a queue or attendant group with a camp-on duration.
    virtual bool IsCampOnCall() = 0;
    // Resumes a held call; NotAllowed hands nothing to the call.
    virtual OperationResult Unhold() = 0;
    // Hangs up from the user interface.
    virtual void HangupClick() = 0;
    virtual bool IsHeldLocally() = 0;
    virtual bool IsIncomingUnanswered() = 0;
    // The call has reported its end.
    virtual bool IsTerminated() = 0;

    // Each returned connection lasts while some copy of it lives.
    virtual Connection ConnectHoldSucceeded(const Slot& slot) = 0;
    virtual Connection ConnectHoldFailed(const Slot& slot) = 0;
    virtual Connection ConnectUnholdSucceeded(const Slot& slot) = 0;
    virtual Connection ConnectUnholdFailed(const Slot& slot) = 0;
    virtual Connection ConnectTransferSucceeded(const Slot& slot) = 0;
    virtual Connection ConnectTransferFailed(const Slot& slot) = 0;
    // Fired once per removal of the call, before it is dropped by its manager.
    virtual Connection ConnectTerminated(const TerminatedSlot& slot) = 0;

    // Blind transfer (REFER, RFC 3515) to `target`; the flags mark the Refer-To URI with
    // "diversion-bypass" or "transfer-to-voicemail". With `waitForNotify` the call ends only on
    // the transfer's final NOTIFY, otherwise on the REFER's 2xx.
    virtual OperationResult TransferTo(const RemoteId& target, bool diversionBypass,
                                       bool toVoicemail, bool waitForNotify) = 0;
    // Camp-on transfer: a blind transfer marked "x-camp-on", or a requeue when `target` is the
    // queue or group the call came from.
    virtual OperationResult TransferToNameAddr(const RemoteId& target) = 0;
};

}  // namespace mdl
