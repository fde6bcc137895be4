#include "platform/telephonymonitor.h"

namespace mdl::telephony {

std::unique_ptr<ITelephonyMonitor> CreateTelephonyMonitor() {
    return std::make_unique<TelephonyMonitor>();
}

}  // namespace mdl::telephony
