#pragma once

namespace sip {

// What the body of a message that reaches the application is in the offer/answer exchange
// (RFC 3264): nothing, an offer or an answer.
enum class OfferAnswerType { None, Offer, Answer };

// Why an invite session ended, as InviteSessionHandler::onTerminated reports it.
enum class TerminatedReason {
    Error,         // a protocol error (no answer where one was due, an unusable message)
    Timeout,       // no final response, or no ACK for a 2xx (RFC 3261 13.3.1.4)
    Replaced,      // another call took its place (RFC 3891)
    LocalBye,      // this agent sent BYE
    RemoteBye,     // the peer sent BYE
    LocalCancel,   // this agent cancelled its INVITE
    RemoteCancel,  // the peer cancelled its INVITE
    Rejected,      // the INVITE got, or was given, a final failure
    Referred       // the call was transferred away (RFC 3515)
};

// Why this agent ends a session; anything but NotSpecified and UserHangup is written into the
// BYE's Reason header (RFC 3326) so the peer can tell a failure from a hang-up.
enum class EndReason {
    NotSpecified,
    UserHangup,
    AppRejectedSdp,
    IllegalNegotiation,
    AckNotReceived,
    SessionExpired
};

}  // namespace sip
