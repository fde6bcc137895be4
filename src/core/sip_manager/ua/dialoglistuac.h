#pragma once

#include "sip_manager/ua/dialoglistsubscription.h"
#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/idialoglistuac.h"

namespace mdl {

// The SUBSCRIBE client of the calls of a server-side list's members (RFC 4662, RFC 4235): its
// SUBSCRIBEs support "eventlist" and accept "application/dialog-info+xml", "application/rlmi+xml"
// and "multipart/related". Not registered with the usage manager: the "dialog" client routes its
// dialogs' callbacks. Made once by the user agent. GUI thread.
class DialogListUac
    : public EventUac<IDialogListUac, IDialogListSubscription, DialogListSubscription> {
public:
    explicit DialogListUac(sip::DialogUsageManager& dum);
};

}  // namespace mdl
