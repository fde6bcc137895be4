#pragma once

#include <memory>

#include <boost/signals2/connection.hpp>

#include "sip_manager/bodies/adhocconfparticipant.h"

namespace mdl {
class AsyncExec;
class ILocalCallChannel;
class ILocalCallManager;
}  // namespace mdl

namespace gui {

// Takes one participant out of the meet: places a call that replaces the participant's dialog
// with the conference server (RFC 3891) and hangs that call up as soon as it is connected, so
// that the server drops the participant. Owned by the meet row, which keeps it until its call
// is hung up or has ended; destroying it earlier releases the call without hanging it up.
// GUI thread only.
class HangupParticipant {
public:
    explicit HangupParticipant(mdl::AdHocConfParticipant participant);
    virtual ~HangupParticipant();
    HangupParticipant(const HangupParticipant&) = delete;
    HangupParticipant& operator=(const HangupParticipant&) = delete;

    // Places the replacing call through `calls`; nothing for a participant without endpoints
    // or once started. False when `calls` placed no call (it places one outgoing call at a
    // time). Throws sip::ParseException for an endpoint that is no SIP URI and
    // std::invalid_argument for an identity that cannot be built from it.
    bool Start(mdl::ILocalCallManager& calls);
    // The replacing call has been hung up or has ended: nothing is left to do.
    bool IsDone() const;
    const mdl::AdHocConfParticipant& GetParticipant() const { return m_participantData; }

private:
    void OnCallStateChanged();
    void HangUpCall();

    mdl::AdHocConfParticipant m_participantData;
    std::unique_ptr<mdl::AsyncExec> m_hangupTimer;
    std::shared_ptr<mdl::ILocalCallChannel> m_call;
    std::shared_ptr<boost::signals2::scoped_connection> m_callStateConnection;
    bool m_hungUp = false;
};

}  // namespace gui
