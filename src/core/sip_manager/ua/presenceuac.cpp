#include "sip_manager/ua/presenceuac.h"

namespace mdl {

PresenceUac::PresenceUac(sip::DialogUsageManager& dum)
    : EventUac(L"presence", {sip::Mime("application", "pidf+xml")}, false, dum) {}

}  // namespace mdl
