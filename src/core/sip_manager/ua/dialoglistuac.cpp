#include "sip_manager/ua/dialoglistuac.h"

namespace mdl {

DialogListUac::DialogListUac(sip::DialogUsageManager& dum)
    : EventUac(L"dialog",
               {sip::Mime("application", "dialog-info+xml"), sip::Mime("application", "rlmi+xml"),
                sip::Mime("multipart", "related")},
               true, dum) {}

}  // namespace mdl
