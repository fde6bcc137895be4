#include "sip_manager/ua/queueuac.h"

namespace mdl {

QueueUac::QueueUac(sip::DialogUsageManager& dum)
    : EventUac(L"orlisk-queue-statistics",
               {sip::Mime("application", "orlisk-queue-statistics+xml")}, false, dum) {}

}  // namespace mdl
