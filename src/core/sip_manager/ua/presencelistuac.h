#pragma once

#include "sip_manager/ua/eventuac.h"
#include "sip_manager/ua/ipresencelistuac.h"
#include "sip_manager/ua/presencelistsubscription.h"

namespace mdl {

// The SUBSCRIBE client of a server-side contact list's presence (RFC 4662): its SUBSCRIBEs support
// "eventlist" and accept "application/pidf+xml", "application/rlmi+xml" and "multipart/related".
// Not registered with the usage manager: the "presence" client routes its dialogs' callbacks. Made
// once by the user agent. GUI thread.
class PresenceListUac
    : public EventUac<IPresenceListUac, IPresenceListSubscription, PresenceListSubscription> {
public:
    explicit PresenceListUac(sip::DialogUsageManager& dum);

    std::shared_ptr<IPresenceListSubscription> SubscribeFiltered(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile,
        const std::wstring& query, bool highlight) override;
};

}  // namespace mdl
