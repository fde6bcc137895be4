#include "sip_manager/ua/dialoguac.h"

namespace mdl {

DialogUac::DialogUac(sip::DialogUsageManager& dum)
    : EventUac(L"dialog", {sip::Mime("application", "dialog-info+xml")}, false, dum) {}

void DialogUac::onUpdateExtension(sip::ClientSubscriptionHandle handle,
                                  const sip::SipMessage& notify, bool outOfOrder) {
    RouteUpdateActive(handle, notify, outOfOrder);
}

}  // namespace mdl
