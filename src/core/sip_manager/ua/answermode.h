#pragma once

namespace mdl {

// How the far end is asked to answer an outgoing call. With Auto the INVITE carries an
// Alert-Info asking the callee to answer at once (intercom and paging calls).
enum class AnswerMode { Normal = 0, Auto = 1 };

}  // namespace mdl
