#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sip_manager/ua/ipresencelistsubscription.h"
#include "sip_manager/ua/listsubscription.h"
#include "sip_manager/ua/packeduri.h"

namespace mdl {

class PidfContents;

// A presence-list subscription: one presence entity per list member whose body is a presence
// document, fed with each new document, and the list-changed signal for members that came and
// went. A member whose document its listeners cannot read is reported in the log and does not
// stop the other members' updates. Made by PresenceListUac, owned by the contact-list code. GUI
// thread.
class PresenceListSubscription : public ListSubscription<IPresenceListSubscription> {
public:
    explicit PresenceListSubscription(std::shared_ptr<ISubscription> subscription);
    ~PresenceListSubscription() override;

    void SetFilter(const std::wstring& query, bool highlight) override;
    boost::signals2::connection ConnectOnListChanged(ListChangedSlot slot) override;
    bool GetRelatedUri(sip::Uri& uri) const override;

protected:
    void OnResourcesChanged(ResourceListContents* rlmi, const ResourceMap& added,
                            const ResourceMap& updated, const ResourceMap& removed) override;
    void TerminateResources(long code, const std::wstring& reason) override;

private:
    struct Member {
        std::shared_ptr<Presentity> entity;
    };
    // Held by their entity's URI, which lives as long as the member: no copy.
    using Members = std::map<std::reference_wrapper<const PackedUri>, Member, PackedUri::Less>;

    // Gives `member` the new document; false when the body is no presence document.
    static bool Refresh(Member& member, const ResourceEntry& entry);

    boost::signals2::signal<void(const Entities&, const Entities&)> listChanged_;
    Members members_;
    bool hasRelatedUri_ = false;
    sip::Uri relatedUri_;
    std::wstring filterQuery_;
    bool filterHighlight_ = false;
};

}  // namespace mdl
