#include "sip_manager/ua/presencelistsubscription.h"

#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/searchfiltercontents.h"
#include "sip_manager/ua/presentity.h"

namespace mdl {
namespace {

// Runs one member's step; what its listeners throw is logged and kept from the other members.
template <class Step>
void Isolated(const Presentity& entity, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        ORLISK_LOG(ListSubscription<IPresenceListSubscription>::Channel(), orlisk::sev::warning)
            << L"PresenceListSubscription, member " << entity.GetUri().getAor() << L" failed: "
            << e.what();
    }
}

}  // namespace

PresenceListSubscription::PresenceListSubscription(std::shared_ptr<ISubscription> subscription,
                                                   std::wstring query, bool highlight)
    : ListSubscription(std::move(subscription)),
      filterQuery_(std::move(query)),
      filterHighlight_(highlight) {}

PresenceListSubscription::~PresenceListSubscription() = default;

void PresenceListSubscription::SetFilter(const std::wstring& query, bool highlight) {
    if (query == filterQuery_ && highlight == filterHighlight_) {
        return;
    }
    std::shared_ptr<ISubscription> subscription = GetSubscription();
    if (!subscription) {
        return;
    }
    if (query.empty()) {
        subscription->SetContents(nullptr);
    } else {
        const SearchFilterContents filter = FilterBody(query, highlight);
        subscription->SetContents(&filter);
    }
    subscription->RequestRefresh();
    filterQuery_ = query;
    filterHighlight_ = highlight;
}

SearchFilterContents PresenceListSubscription::FilterBody(const std::wstring& query,
                                                          bool highlight) {
    SearchFilterContents filter;
    filter.SetQuery(query);
    filter.SetHighlight(highlight);
    return filter;
}

boost::signals2::connection PresenceListSubscription::ConnectOnListChanged(ListChangedSlot slot) {
    return listChanged_.connect(std::move(slot));
}

bool PresenceListSubscription::GetRelatedUri(sip::Uri& uri) const {
    if (hasRelatedUri_) {
        uri = relatedUri_;
    }
    return hasRelatedUri_;
}

bool PresenceListSubscription::Refresh(Member& member, const ResourceEntry& entry) {
    const auto* pidf = dynamic_cast<const PidfContents*>(entry.body);
    if (!pidf) {
        return false;
    }
    member.entity->SetName(entry.name);
    member.entity->SetDocument(pidf);
    return true;
}

bool PresenceListSubscription::GetMembers(Entities& members) const {
    members.clear();
    for (const auto& [uri, member] : members_)
        members.emplace(member.entity->GetUri(), member.entity);
    return listed_;
}

std::set<sip::Uri> PresenceListSubscription::GetNamed() const { return named_; }

void PresenceListSubscription::OnResourcesChanged(ResourceListContents* rlmi,
                                                  const ResourceMap& added,
                                                  const ResourceMap& updated,
                                                  const ResourceMap& removed) {
    hasRelatedUri_ = rlmi->GetRelatedUri(relatedUri_);
    listed_ = true;
    if (!rlmi->IsPartial()) {
        named_.clear();
        for (const auto& [uri, resource] : rlmi->GetResources()) named_.insert(uri);
    }
    const MemberChanges<Members> changes = ApplyChanges(
        members_, added, updated, removed,
        [](const sip::Uri& uri) {
            auto entity = std::make_shared<Presentity>(uri);
            const PackedUri& key = entity->GetPackedUri();
            return Members::value_type(key, Member{std::move(entity)});
        },
        [](const sip::Uri&, Member& member, const ResourceEntry& entry) {
            bool presence = true;
            Isolated(*member.entity, [&] { presence = Refresh(member, entry); });
            return presence;
        });
    Entities addedEntities;
    Entities removedEntities;
    for (const auto& [uri, member] : changes.removed) {
        removedEntities.emplace(member.entity->GetUri(), member.entity);
        Isolated(*member.entity, [&] { member.entity->FireSubscriptionSignal(0, std::wstring()); });
    }
    for (const auto& [uri, member] : changes.added) {
        addedEntities.emplace(member.entity->GetUri(), member.entity);
    }
    listChanged_(addedEntities, removedEntities);
}

void PresenceListSubscription::TerminateResources(long code, const std::wstring& reason) {
    listed_ = false;
    Members members;
    members.swap(members_);
    for (const auto& [uri, member] : members) {
        Isolated(*member.entity, [&] { member.entity->FireSubscriptionSignal(code, reason); });
    }
}

}  // namespace mdl
