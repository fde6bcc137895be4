#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "sip_manager/ua/answermode.h"

namespace sip {
class NameAddr;
class SipMessage;
}  // namespace sip

namespace mdl {

class ICallControl;
class ILocalCallChannel;
class ISessionFactory;
class Session;
struct ReplaceCallInfo;

namespace adhocconf {
class IAdHocConfChannel;
}

// The account's calls whose media runs on this computer: creates outgoing calls, keeps the list
// of calls by name and answers queries on it, holds and resumes the other calls, and reports
// calls created, changed and ended. Incoming calls are created by the manager itself from the
// SIP layer's new-session signal. GUI thread only; its signals run there, and observers may call
// back into the manager from inside them.
class ILocalCallManager {
public:
    using ChannelPtr = std::shared_ptr<ILocalCallChannel>;
    using CallSlot = std::function<void(const ChannelPtr&)>;
    using InviteSlot = std::function<void(const sip::SipMessage&, std::shared_ptr<Session>)>;
    using ResultSlot = std::function<void(bool)>;
    // Lasts while some copy of it lives.
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~ILocalCallManager() = default;

    // A call to `target` with send-and-receive audio; empty when no call may start now (manager
    // not started, no voice engine, another call being set up, a batch under way).
    virtual ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool holdOthers) = 0;
    // The same with the caller's choices; `direction` is an RtpDirection, `replace` may be null.
    // Without `startAtOnce` the caller sends the INVITE with ICallControl::InitOutgoing.
    virtual ChannelPtr CreateOutgoing(const sip::NameAddr& target, const ReplaceCallInfo* replace,
                                      bool startAtOnce, int direction, AnswerMode answerMode,
                                      bool holdOthers) = 0;
    // The call to an ad-hoc conference; no other call is held for it.
    virtual ChannelPtr CreateConferenceCall(const sip::NameAddr& target,
                                            const ReplaceCallInfo* replace) = 0;

    // Every listed call, in name order.
    virtual std::vector<ChannelPtr> GetCalls() = 0;
    // The listed incoming calls not answered yet.
    virtual std::vector<ChannelPtr> GetRingingCalls() = 0;
    // The first connected call, else the first call on hold; empty when none.
    virtual ChannelPtr GetActiveCall() = 0;
    virtual ChannelPtr GetCall(const std::wstring& name) = 0;
    // The holdable calls not held locally and not failed or ended.
    virtual unsigned GetNonHoldedCallsCount() = 0;
    // Whether a new outgoing, respectively incoming, call may start now.
    virtual bool GetOutgoingCallState() = 0;
    virtual bool GetIncomingCallState() = 0;
    // Holds (resumes) every listed call but the one named; the outcome comes through the
    // hold-result (unhold-result) signal, and never when the manager is busy with another batch.
    virtual void HoldCalls(const std::wstring& name) = 0;
    virtual void UnholdCalls(const std::wstring& name) = 0;
    // Abandons any creation or batch under way and hangs up every holdable call.
    virtual void HangupAllCalls() = 0;
    // The connection to the server is gone: as HangupAllCalls, each call not yet ended first
    // telling its user so through its call-failure signal.
    virtual void DropAllCalls() = 0;
    virtual unsigned GetCallsCount() = 0;
    // One DTMF tone (0-9, 10 "*", 11 "#") to every listed call; each sends it only while
    // connected.
    virtual void SendDtmf(int tone) = 0;
    // The Call-ID is one of the listed calls' or their auxiliary SIP legs', a recording leg's or
    // the meet's leg's.
    virtual bool OwnsCallId(const std::wstring& callId) = 0;
    // The account's meet; empty only before the engine has handed one in.
    virtual std::shared_ptr<adhocconf::IAdHocConfChannel> GetAdHocConfChannel() = 0;

    virtual Connection ConnectCallCreated(const CallSlot& slot) = 0;
    // Incoming INVITEs that require screen sharing go to these observers instead of becoming
    // calls.
    virtual Connection ConnectScreenSharingInvite(const InviteSlot& slot) = 0;
    // A call has ended and left the list.
    virtual Connection ConnectCallTerminated(const CallSlot& slot) = 0;
    virtual Connection ConnectCallStateChanged(const CallSlot& slot) = 0;
    virtual boost::signals2::connection ConnectHoldResult(const ResultSlot& slot) = 0;
    virtual boost::signals2::connection ConnectUnholdResult(const ResultSlot& slot) = 0;

    // The calls a hold or resume batch acts on: the listed calls that are not conference calls.
    virtual std::vector<std::shared_ptr<ICallControl>> GetHoldableCalls() = 0;
    virtual std::vector<std::shared_ptr<ICallControl>> GetOwnCalls() = 0;
    // The account's session factory, which calls use for their extra SIP legs (music on hold).
    virtual ISessionFactory& GetSessionFactory() = 0;
};

}  // namespace mdl
