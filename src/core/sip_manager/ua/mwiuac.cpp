#include "sip_manager/ua/mwiuac.h"

namespace mdl {

MwiUac::MwiUac(sip::DialogUsageManager& dum)
    : EventUac(L"message-summary", {sip::Mime("application", "simple-message-summary")}, false,
               dum) {}

}  // namespace mdl
