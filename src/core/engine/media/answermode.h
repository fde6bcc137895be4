#pragma once

namespace mdl {

// How the callee of an outgoing call is asked to answer: as usual, or at once without ringing
// (an Alert-Info with info=alert-autoanswer).
enum AnswerMode { kAnswerNormally = 0, kAnswerAutomatically = 1 };

}  // namespace mdl
