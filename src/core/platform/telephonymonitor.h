#pragma once

#include <memory>

#include "platform/itelephonymonitor.h"

namespace mdl::telephony {

// The Linux telephony monitor: no desktop service reports calls of other telephony devices, so it
// never reports anything. Owned by the local call manager.
class TelephonyMonitor final : public ITelephonyMonitor {};

std::unique_ptr<ITelephonyMonitor> CreateTelephonyMonitor();

}  // namespace mdl::telephony
