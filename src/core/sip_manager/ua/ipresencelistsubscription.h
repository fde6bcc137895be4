#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "sip_manager/ua/isubscriptionusage.h"
#include "sipstack/message/uri.h"

namespace mdl {

class Presentity;

// The usage of one presence-list subscription (RFC 4662): a presence entity per list member
// that has a presence document.
class IPresenceListSubscription : public ISubscriptionUsage {
public:
    using Entities = std::map<sip::Uri, std::shared_ptr<Presentity>>;
    using ListChangedSlot = std::function<void(const Entities& added, const Entities& removed)>;

    // Sets the search filter that the list's SUBSCRIBEs carry and refreshes with it; an empty
    // query sends them without a body. Nothing is sent when the filter is unchanged.
    virtual void SetFilter(const std::wstring& query, bool highlight) = 0;
    virtual boost::signals2::connection ConnectOnListChanged(ListChangedSlot slot) = 0;
    // The related URI the last used RLMI document named.
    virtual bool GetRelatedUri(sip::Uri& uri) const = 0;
    // The members the list holds now; false before its first list document (or after its end).
    virtual bool GetMembers(Entities& members) const = 0;
    // The resources the last full list document named, members or not: a server may name a
    // resource before it has its presence.
    virtual std::set<sip::Uri> GetNamed() const = 0;
};

}  // namespace mdl
