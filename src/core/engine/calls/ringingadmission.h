#pragma once

#include <memory>

#include "engine/calls/invitereader.h"
#include "engine/core/iringingadmission.h"
#include "engine/media/codecnegotiator.h"
#include "engine/media/preferedrtpencryptionlevel.h"

namespace mdl {

// The local call manager's admission of a new INVITE as it stands while the manager would take
// a call (started, no call being set up or ringing, below the incoming-call limit, a voice
// engine to be had), for the SIP stack thread: such an INVITE rings unless it asks for screen
// sharing, is an intercom call, would be answered by itself (RFC 5373 answer modes or the
// user's auto-answer) or offers media this side cannot serve. Immutable once made.
class RingingAdmission final : public IRingingAdmission {
public:
    // `negotiator` is shared with the admissions published before and after this one.
    RingingAdmission(InviteReader::AnswerPolicy answerPolicy,
                     std::shared_ptr<const CodecNegotiator> negotiator,
                     PreferedRTPEncryptionLevel encryption);

    bool MayRing(const sip::SipMessage& invite) const override;

private:
    const InviteReader::AnswerPolicy answerPolicy_;
    const std::shared_ptr<const CodecNegotiator> negotiator_;
    const PreferedRTPEncryptionLevel encryption_;
};

}  // namespace mdl
