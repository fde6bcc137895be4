#include "sip_manager/ua/presencelistuac.h"

#include "sip_manager/bodies/searchfiltercontents.h"

namespace mdl {

PresenceListUac::PresenceListUac(sip::DialogUsageManager& dum)
    : EventUac(L"presence",
               {sip::Mime("application", "pidf+xml"), sip::Mime("application", "rlmi+xml"),
                sip::Mime("multipart", "related")},
               true, dum) {}

std::shared_ptr<IPresenceListSubscription> PresenceListUac::SubscribeFiltered(
    const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile, const std::wstring& query,
    bool highlight) {
    const SearchFilterContents filter = PresenceListSubscription::FilterBody(query, highlight);
    return Adopt(std::make_shared<PresenceListSubscription>(
        CreateSubscription(resource, std::move(profile), &filter), query, highlight));
}

}  // namespace mdl
