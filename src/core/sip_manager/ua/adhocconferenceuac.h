#pragma once

#include "sip_manager/ua/adhocconfsubscription.h"
#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/iadhocconferenceuac.h"

namespace mdl {

// The SUBSCRIBE client of one conference (RFC 4575), registered for "conference"; it accepts
// "application/conference-info+xml". Made once by the user agent. GUI thread.
class AdHocConferenceUac
    : public EventUac<IAdHocConferenceUac, AdHocConfSubscription, AdHocConfSubscription> {
public:
    explicit AdHocConferenceUac(sip::DialogUsageManager& dum);
};

}  // namespace mdl
