#pragma once

#include "engine/calls/invitereader.h"

namespace mdl {

// What the local call manager's own state does to a new incoming INVITE: whether it may be
// taken up at all and how a call taken up now would be answered. One value serves the early
// ringing on the SIP stack thread and the admission on the engine's thread, so that the two
// never answer one INVITE differently.
struct IncomingAdmission {
    enum class Refusal {
        kNone,
        // The manager is not started: 503.
        kStopped,
        // A call is being set up or rings, or the creation machine is busy: 486.
        kBusy,
        // "/general/incoming-calls-limit" calls are listed already: 486.
        kLimitReached,
    };

    Refusal refusal = Refusal::kNone;
    InviteReader::AnswerPolicy answerPolicy;
};

}  // namespace mdl
