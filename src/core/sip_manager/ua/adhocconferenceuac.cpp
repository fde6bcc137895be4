#include "sip_manager/ua/adhocconferenceuac.h"

namespace mdl {

AdHocConferenceUac::AdHocConferenceUac(sip::DialogUsageManager& dum)
    : EventUac(L"conference", {sip::Mime("application", "conference-info+xml")}, false, dum) {}

}  // namespace mdl
