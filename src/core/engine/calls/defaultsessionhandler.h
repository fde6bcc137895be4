#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "sipstack/dum/invitesessiontypes.h"

namespace sip {
class SipMessage;
}

namespace mdl {

class AsyncExec;
class ISdpChannel;

// Keeps the dialog a call has left (for a session that joined it, RFC 3911) open with inactive
// media: the far end's offers are answered, an offerless re-INVITE gets an offer, a REFER is
// refused with 486 and an INVITE that would replace or join the dialog with 603; it reports when
// the dialog ends. Nobody's call: it shows nothing to the user. It takes over the SDP channel of
// the old leg and attaches to its session on the next tick. Owned by the call channel; GUI
// thread only.
class DefaultSessionHandler {
public:
    using TerminatedSlot = std::function<void(sip::TerminatedReason, const sip::SipMessage*)>;

    explicit DefaultSessionHandler(std::unique_ptr<ISdpChannel> sdp);
    virtual ~DefaultSessionHandler();
    DefaultSessionHandler(const DefaultSessionHandler&) = delete;
    DefaultSessionHandler& operator=(const DefaultSessionHandler&) = delete;

    // The slot may destroy the handler.
    boost::signals2::connection ConnectTerminated(TerminatedSlot slot);
    // Gives the SDP channel back (the call returns to this dialog); the handler keeps none.
    std::unique_ptr<ISdpChannel> TakeSdpChannel();
    // Whole and case-sensitive comparison with the Call-ID of the kept session.
    bool OwnsCallId(const std::wstring& callId) const;
    // Deletes the voice channel and ends the kept session.
    void ReleaseMedia();

private:
    struct Signals;

    void Attach();

    std::vector<boost::signals2::scoped_connection> connections_;
    // Shared, so that an emission outlives a slot that destroys the handler.
    std::shared_ptr<Signals> signals_;
    std::unique_ptr<ISdpChannel> sdp_;
    std::unique_ptr<AsyncExec> attachTimer_;
};

}  // namespace mdl
