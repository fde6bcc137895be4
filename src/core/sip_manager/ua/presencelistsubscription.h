#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "sip_manager/ua/ipresencelistsubscription.h"
#include "sip_manager/ua/listsubscription.h"
#include "sip_manager/ua/packeduri.h"

namespace mdl {

class PidfContents;
class SearchFilterContents;

// A presence-list subscription: one presence entity per list member whose body is a presence
// document, fed with each new document, and the list-changed signal for members that came and
// went. A member whose document its listeners cannot read is reported in the log and does not
// stop the other members' updates. Made by PresenceListUac, owned by the contact-list code. GUI
// thread.
class PresenceListSubscription : public ListSubscription<IPresenceListSubscription> {
public:
    // `query`, `highlight`: the search filter the first SUBSCRIBE carried (empty for none).
    explicit PresenceListSubscription(std::shared_ptr<ISubscription> subscription,
                                      std::wstring query = {}, bool highlight = false);
    ~PresenceListSubscription() override;

    void SetFilter(const std::wstring& query, bool highlight) override;
    boost::signals2::connection ConnectOnListChanged(ListChangedSlot slot) override;
    bool GetRelatedUri(sip::Uri& uri) const override;

    // The body of a non-empty search filter.
    static SearchFilterContents FilterBody(const std::wstring& query, bool highlight);
    bool GetMembers(Entities& members) const override;
    std::set<sip::Uri> GetNamed() const override;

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
    // A list document has been taken since the start or the last end.
    bool listed_ = false;
    std::set<sip::Uri> named_;
    bool hasRelatedUri_ = false;
    sip::Uri relatedUri_;
    std::wstring filterQuery_;
    bool filterHighlight_ = false;
};

}  // namespace mdl
