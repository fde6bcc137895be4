#pragma once

#include "engine/core/remoteid.h"

namespace mdl {

// The blind-transfer target with the user's options as URI parameters: "diversion-bypass" or
// "transfer-to-voicemail" set to "true". Each mark starts again from `target`, so with both
// options only "transfer-to-voicemail" remains.
RemoteId MarkTransferTarget(const RemoteId& target, bool diversionBypass, bool toVoicemail);

}  // namespace mdl
