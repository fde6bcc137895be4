#pragma once

// The events of the call state machine. Included only by the machine, the channel and their
// tests: it pulls in boost.statechart.

#include <memory>
#include <utility>

#include <boost/statechart/event.hpp>

#include "engine/core/remoteid.h"
#include "sipstack/dum/handle.h"

namespace sip {
class SdpContents;
class SipMessage;
}  // namespace sip

namespace mdl {

class ICallControl;

namespace sc = boost::statechart;

// Requests of the user, the API and the headset.
struct EvInitOutgoing : sc::event<EvInitOutgoing> {};
struct EvAnswerClicked : sc::event<EvAnswerClicked> {};
struct EvHangupCalled : sc::event<EvHangupCalled> {};
struct EvHoldClicked : sc::event<EvHoldClicked> {};
struct EvHoldCalled : sc::event<EvHoldCalled> {};
struct EvUnholdCalled : sc::event<EvUnholdCalled> {};
struct EvTransferClicked : sc::event<EvTransferClicked> {};
struct EvTransferCancelClicked : sc::event<EvTransferCancelClicked> {};
struct EvTransferToChannel : sc::event<EvTransferToChannel> {
    explicit EvTransferToChannel(std::shared_ptr<ICallControl> target) : other(std::move(target)) {}
    std::shared_ptr<ICallControl> other;
};
// A blind transfer (also park and requeue) to `target`; `holdFirst` holds the call before the
// REFER, `waitForNotify` waits for the transfer's final NOTIFY before the call ends.
struct EvTransferToNameAddr : sc::event<EvTransferToNameAddr> {
    EvTransferToNameAddr(RemoteId to, bool hold, bool wait)
        : target(std::move(to)), holdFirst(hold), waitForNotify(wait) {}
    RemoteId target;
    bool holdFirst;
    bool waitForNotify;
};
struct EvHeadsetAcceptCall : sc::event<EvHeadsetAcceptCall> {};
struct EvHeadsetTerminateCall : sc::event<EvHeadsetTerminateCall> {};
struct EvHeadsetHoldCall : sc::event<EvHeadsetHoldCall> {};
struct EvHeadsetResumeCall : sc::event<EvHeadsetResumeCall> {};
struct EvSilenceRingerClicked : sc::event<EvSilenceRingerClicked> {};
struct EvUnsilenceRingerClicked : sc::event<EvUnsilenceRingerClicked> {};

// Reports of the call's SIP session.
struct EvOnProvisional : sc::event<EvOnProvisional> {};
struct EvOnAlerting : sc::event<EvOnAlerting> {};
struct EvOnEarlyMedia : sc::event<EvOnEarlyMedia> {
    EvOnEarlyMedia(sip::ClientInviteSessionHandle h, std::shared_ptr<const sip::SdpContents> early)
        : session(std::move(h)), sdp(std::move(early)) {}
    sip::ClientInviteSessionHandle session;
    std::shared_ptr<const sip::SdpContents> sdp;
};
struct EvOnConnectedUac : sc::event<EvOnConnectedUac> {};
struct EvOnConnectedUas : sc::event<EvOnConnectedUas> {};
struct EvOnFinalFailure : sc::event<EvOnFinalFailure> {};
struct EvOnTerminated : sc::event<EvOnTerminated> {};
struct EvOnRemoteOffer : sc::event<EvOnRemoteOffer> {
    explicit EvOnRemoteOffer(std::shared_ptr<const sip::SdpContents> offer)
        : sdp(std::move(offer)) {}
    std::shared_ptr<const sip::SdpContents> sdp;
};
// An answer, or a change of the remote SDP, with the INVITE session whose negotiated SDP the
// SDP channel executes.
template <class Derived>
struct RemoteSdpEvent : sc::event<Derived> {
    RemoteSdpEvent(std::shared_ptr<const sip::SdpContents> answer, sip::InviteSessionHandle h)
        : sdp(std::move(answer)), session(std::move(h)) {}
    std::shared_ptr<const sip::SdpContents> sdp;
    sip::InviteSessionHandle session;
};
struct EvOnRemoteAnswer : RemoteSdpEvent<EvOnRemoteAnswer> {
    using RemoteSdpEvent::RemoteSdpEvent;
};
struct EvOnRemoteSdpChanged : RemoteSdpEvent<EvOnRemoteSdpChanged> {
    using RemoteSdpEvent::RemoteSdpEvent;
};
struct EvOnOfferRequired : sc::event<EvOnOfferRequired> {};
struct EvOnRemoteOfferRejected : sc::event<EvOnRemoteOfferRejected> {
    explicit EvOnRemoteOfferRejected(std::shared_ptr<const sip::SipMessage> response)
        : message(std::move(response)) {}
    std::shared_ptr<const sip::SipMessage> message;  // null when the rejection had none
};
struct EvOnRefer : sc::event<EvOnRefer> {};
struct EvOnReplaced : sc::event<EvOnReplaced> {};
struct EvReferAccepted : sc::event<EvReferAccepted> {};
struct EvReferFailed : sc::event<EvReferFailed> {};
// A NOTIFY of the REFER subscription with the status code of its message/sipfrag body (RFC 3515
// 2.4.5), 0 when it has none.
template <class Derived>
struct ReferNotifyEvent : sc::event<Derived> {
    explicit ReferNotifyEvent(int statusCode) : code(statusCode) {}
    int code;
};
struct EvOnReferNotifyActive : ReferNotifyEvent<EvOnReferNotifyActive> {
    using ReferNotifyEvent::ReferNotifyEvent;
};
struct EvOnReferNotifyTerminated : ReferNotifyEvent<EvOnReferNotifyTerminated> {
    using ReferNotifyEvent::ReferNotifyEvent;
};

// Results of work the channel asked of other calls.
struct EvHoldOtherSuccess : sc::event<EvHoldOtherSuccess> {};
struct EvHoldOtherFailed : sc::event<EvHoldOtherFailed> {};
struct EvOtherTerminated : sc::event<EvOtherTerminated> {};

// Reports of the music-on-hold leg.
template <class Derived>
struct MohSdpEvent : sc::event<Derived> {
    explicit MohSdpEvent(std::shared_ptr<const sip::SdpContents> body) : sdp(std::move(body)) {}
    std::shared_ptr<const sip::SdpContents> sdp;
};
struct EvOnMohOffer : MohSdpEvent<EvOnMohOffer> {
    using MohSdpEvent::MohSdpEvent;
};
struct EvOnMohAnswer : MohSdpEvent<EvOnMohAnswer> {
    using MohSdpEvent::MohSdpEvent;
};
struct EvOnMohOfferRequired : sc::event<EvOnMohOfferRequired> {};
struct EvOnMohOfferRejected : sc::event<EvOnMohOfferRejected> {
    explicit EvOnMohOfferRejected(std::shared_ptr<const sip::SipMessage> response)
        : message(std::move(response)) {}
    std::shared_ptr<const sip::SipMessage> message;
};
struct EvOnMohTerminated : sc::event<EvOnMohTerminated> {};

// Entry events: each state posts its own from its constructor and reacts to it once the whole
// new configuration exists.
struct EvInitialEntry : sc::event<EvInitialEntry> {};
struct EvReplacedInitialEntry : sc::event<EvReplacedInitialEntry> {};
struct EvRejectingEntry : sc::event<EvRejectingEntry> {};
struct EvDisconnectingOutgoingEntry : sc::event<EvDisconnectingOutgoingEntry> {};
struct EvDisconnectingIncomingEntry : sc::event<EvDisconnectingIncomingEntry> {};
struct EvCallingEntry : sc::event<EvCallingEntry> {};
struct EvProceedingEntry : sc::event<EvProceedingEntry> {};
struct EvConnectedEntry : sc::event<EvConnectedEntry> {};
struct EvUserInitiatedTransferEntry : sc::event<EvUserInitiatedTransferEntry> {};
struct EvActiveEntry : sc::event<EvActiveEntry> {};
struct EvTransferringEntry : sc::event<EvTransferringEntry> {};
struct EvPrepareTransferHoldingEntry : sc::event<EvPrepareTransferHoldingEntry> {};
struct EvPrepareTransferLocalHoldEntry : sc::event<EvPrepareTransferLocalHoldEntry> {};
struct EvBlindTransferringEntry : sc::event<EvBlindTransferringEntry> {};
struct EvBlindTransferringNotifyWaitingEntry : sc::event<EvBlindTransferringNotifyWaitingEntry> {};
struct EvAttendedTransferringEntry : sc::event<EvAttendedTransferringEntry> {};
struct EvHoldingOtherEntry : sc::event<EvHoldingOtherEntry> {};
struct EvAttendedTransferringReplacesEntry : sc::event<EvAttendedTransferringReplacesEntry> {};
struct EvAttendedTransferringNotifyWaitingEntry
    : sc::event<EvAttendedTransferringNotifyWaitingEntry> {};
struct EvLocalHoldEntry : sc::event<EvLocalHoldEntry> {};
struct EvHoldingEntry : sc::event<EvHoldingEntry> {};
struct EvUnholdingEntry : sc::event<EvUnholdingEntry> {};
struct EvUnholdingHoldingOthersEntry : sc::event<EvUnholdingHoldingOthersEntry> {};
struct EvFailedEntry : sc::event<EvFailedEntry> {};
struct EvRingingEntry : sc::event<EvRingingEntry> {};
struct EvIncomingHoldingOthersEntry : sc::event<EvIncomingHoldingOthersEntry> {};

}  // namespace mdl
