#include "sip_manager/ua/presencelistuac.h"

namespace mdl {

PresenceListUac::PresenceListUac(sip::DialogUsageManager& dum)
    : EventUac(L"presence",
               {sip::Mime("application", "pidf+xml"), sip::Mime("application", "rlmi+xml"),
                sip::Mime("multipart", "related")},
               true, dum) {}

}  // namespace mdl
