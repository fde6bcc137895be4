#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/resourcelistcontents.h"
#include "sip_manager/ua/subscriptionuac.h"
#include "sip_manager/ua/subscriptionusagebase.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/multipartmixedcontents.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The usage of one event-list subscription (RFC 4662) over its interface I: every NOTIFY
// carries a multipart body whose first part is an RLMI document naming the list's resources,
// followed by one part per resource instance. It judges each NOTIFY by the RLMI version (used,
// ignored, or answered by a refresh asking for full state), keeps which resources the list has,
// and hands each used NOTIFY's changes, with the resources' parts, to the derived class. A NOTIFY's
// changes are computed whole before anything is stored, so a body that cannot be read changes
// nothing. A member whose name, state and part are those it was last given is no change: a list
// server sends its whole list again on a refresh, and a full state repeats every member. The
// changes are handed on at most kApplyBatch members at a time: a list's full state of hundreds of
// members is applied in steps of the usage manager's processing, which the loop paints between; the
// messages behind the NOTIFY (a newer one of the list too) wait for its last step. The owner hears
// that the list was updated once all of a NOTIFY is applied. Owned by the caller of its list
// client; GUI thread.
template <class I>
class ListSubscription : public SubscriptionUsageBase<I> {
public:
    struct ResourceEntry {
        std::wstring name;
        // 0 active, 1 pending, 2 terminated (the RLMI instance states).
        int state = 0;
        // The resource's part in the NOTIFY being applied; the derived class copies what it keeps.
        // Null for resources the NOTIFY takes off by leaving them out.
        const sip::Contents* body = nullptr;
    };
    using ResourceMap = std::map<sip::Uri, ResourceEntry>;

    // The most members one step of a NOTIFY's apply hands on.
    static constexpr std::size_t kApplyBatch = 16;

    explicit ListSubscription(std::shared_ptr<ISubscription> subscription)
        : SubscriptionUsageBase<I>(std::move(subscription)) {}

protected:
    static constexpr int kTerminated = 2;

    void OnTerminated(long code, const std::wstring& reason) override {
        auto keepAlive = this->KeepAlive();
        // What the ended list's last NOTIFY still had to change is moot.
        pending_.reset();
        ++terminations_;
        TerminateResources(code, reason);
        version_ = -1;
        resources_.clear();
        SubscriptionUsageBase<I>::OnTerminated(code, reason);
    }

    void OnUpdated(sip::Contents* body) override {
        auto keepAlive = this->KeepAlive();
        auto* multipart = dynamic_cast<sip::MultipartMixedContents*>(body);
        if (!multipart || multipart->parts().empty()) {
            ORLISK_LOG(this->Channel(), orlisk::sev::info)
                << L"PresenceListSubscription::OnUpdated, can't get multipart document";
            throw ISubscription::UnknownMediaTypeException();
        }
        auto* rlmi = dynamic_cast<ResourceListContents*>(multipart->parts().front().get());
        if (!rlmi) {
            ORLISK_LOG(this->Channel(), orlisk::sev::info)
                << L"PresenceListSubscription::OnUpdated, can't get rlmi document";
            throw ISubscription::UnknownMediaTypeException();
        }
        const int version = rlmi->GetVersion();
        if (version_ != -1 && version != version_ + 1) {
            if (version <= version_) {
                return;
            }
            if (rlmi->IsPartial()) {
                this->GetSubscription()->RequestRefresh();
                return;
            }
        }
        UpdateResources(*multipart, *rlmi, version);
    }

    // One step of a used NOTIFY's changes: its removals, then its updates, then its additions,
    // each in URI order, at most kApplyBatch members in all; called once with all three empty
    // for a NOTIFY that changes nothing.
    virtual void OnResourcesChanged(ResourceListContents* rlmi, const ResourceMap& added,
                                    const ResourceMap& updated, const ResourceMap& removed) = 0;
    // After the last step of a NOTIFY's changes.
    virtual void OnChangesApplied() {}
    // The list ends; the resources are still there.
    virtual void TerminateResources(long code, const std::wstring& reason) = 0;

    // What one NOTIFY did to the derived class's members, held as in its map. The members that
    // left are out of the map but alive here, so that the listeners of their removal can still
    // reach their state.
    template <class Members>
    struct MemberChanges {
        Members added;
        Members removed;
    };

    // Brings `members` (a map from a member's URI to the member) in line with one NOTIFY's
    // changes and costs what it carries: the members it does not name are not touched.
    // `make(uri)` gives a new member as the map holds it, with its key; `refresh(uri, member,
    // entry)` gives a member its new body and is false for a body of another kind, which keeps
    // a new member out and takes a known one off.
    template <class Members, class Make, class Refresh>
    static MemberChanges<Members> ApplyChanges(Members& members, const ResourceMap& added,
                                               const ResourceMap& updated,
                                               const ResourceMap& removed, Make make,
                                               Refresh refresh) {
        MemberChanges<Members> changes;
        auto drop = [&](typename Members::iterator member) {
            changes.removed.insert(members.extract(member));
        };
        for (const auto& [uri, entry] : removed) {
            if (auto member = members.find(uri); member != members.end()) {
                drop(member);
            }
        }
        for (const auto& [uri, entry] : updated) {
            auto member = members.find(uri);
            if (member != members.end() && !refresh(uri, member->second, entry)) {
                drop(member);
            }
        }
        for (const auto& [uri, entry] : added) {
            if (members.count(uri)) {
                continue;
            }
            typename Members::value_type member = make(uri);
            if (refresh(uri, member.second, entry)) {
                changes.added.insert(member);
                members.insert(std::move(member));
            }
        }
        return changes;
    }

private:
    static ResourceMap FreshResources(const sip::MultipartMixedContents& multipart,
                                      ResourceListContents& rlmi) {
        // Each Content-ID once, with the first part that carries it: a later one never wins.
        std::map<std::wstring, const sip::Contents*> byContentId;
        for (const auto& part : multipart.parts()) {
            const std::string contentId = part->getPartHeader("Content-ID");
            if (!contentId.empty()) {
                byContentId.emplace(orlisk::Utf8ToWideString(contentId), part.get());
            }
        }
        ResourceMap fresh;
        for (const auto& [uri, resource] : rlmi.GetResources()) {
            std::wstring name;
            resource.GetName(name);
            for (const auto& [id, instance] : resource.GetInstances()) {
                std::wstring cid;
                if (!instance.GetCid(cid) || fresh.count(uri)) {
                    continue;
                }
                auto part = byContentId.find(L"<" + cid + L">");
                if (part != byContentId.end()) {
                    fresh.emplace(uri, ResourceEntry{name, instance.GetState(), part->second});
                }
            }
        }
        return fresh;
    }

    // Costs what the document carries, not what the list holds: a partial document of one
    // member's change in a list of thousands touches that member alone.
    void UpdateResources(sip::MultipartMixedContents& multipart, ResourceListContents& rlmi,
                         int version) {
        ResourceMap fresh = FreshResources(multipart, rlmi);
        const bool partial = rlmi.IsPartial();
        std::vector<std::string> keys;
        keys.reserve(fresh.size());
        for (const auto& [uri, entry] : fresh) {
            keys.push_back(uri.toString());
        }
        ResourceMap added;
        ResourceMap updated;
        ResourceMap removed;
        if (!partial) {
            // The full state names every member: whoever it leaves out has left the list.
            const std::set<std::string_view> named(keys.begin(), keys.end());
            for (const auto& [key, fingerprint] : resources_) {
                if (!named.count(key)) {
                    removed.emplace(sip::Uri(key), ResourceEntry{});
                }
            }
        }
        // In the order of `fresh`, its members that stay.
        std::vector<std::size_t> fingerprints;
        auto key = keys.begin();
        for (const auto& [uri, entry] : fresh) {
            if (entry.state == kTerminated) {
                removed.emplace(uri, entry);
            } else {
                fingerprints.push_back(Fingerprint(entry));
                const auto known = resources_.find(*key);
                if (known == resources_.end()) {
                    added.emplace(uri, entry);
                } else if (known->second != fingerprints.back()) {
                    updated.emplace(uri, entry);
                }
            }
            ++key;
        }

        if (!partial) {
            resources_.clear();
        }
        key = keys.begin();
        auto fingerprint = fingerprints.begin();
        for (const auto& [uri, entry] : fresh) {
            if (entry.state == kTerminated) {
                resources_.erase(*key);
            } else {
                resources_.insert_or_assign(std::move(*key), *fingerprint++);
            }
            ++key;
        }
        version_ = version;
        const std::size_t changes = added.size() + updated.size() + removed.size();
        const std::weak_ptr<SubscriptionUsageBase<I>> self = this->weak_from_this();
        if (changes <= kApplyBatch || self.expired()) {
            OnResourcesChanged(&rlmi, added, updated, removed);
            OnChangesApplied();
            this->Accepted();
            return;
        }
        // The entries' bodies and `rlmi` point into the parts; the message ends with its
        // handling, before the last step.
        pending_ = std::make_unique<PendingChanges>(
            PendingChanges{std::move(multipart.parts()), &rlmi, std::move(added),
                           std::move(updated), std::move(removed)});
        this->CancelNoNotifyCheck();
        if (ApplyNextBatch()) {
            this->GetSubscription()->GetSubscriptionUac().GetDum().deferStep([self] {
                auto usage = self.lock();
                return usage && static_cast<ListSubscription*>(usage.get())->ApplyNextBatch();
            });
        }
    }

    // Hands the next batch of the pending NOTIFY's changes on; false once none remain.
    bool ApplyNextBatch() {
        if (!pending_) {
            return false;
        }
        auto keepAlive = this->KeepAlive();
        // Held here while its listeners run: one of them may end the list.
        std::unique_ptr<PendingChanges> pending = std::move(pending_);
        ResourceMap batch[3];
        std::size_t room = kApplyBatch;
        ResourceMap* from[3] = {&pending->removed, &pending->updated, &pending->added};
        for (int kind = 0; kind < 3; ++kind) {
            for (; room > 0 && !from[kind]->empty(); --room) {
                batch[kind].insert(from[kind]->extract(from[kind]->begin()));
            }
        }
        const bool last =
            pending->removed.empty() && pending->updated.empty() && pending->added.empty();
        const auto terminations = terminations_;
        OnResourcesChanged(pending->rlmi, batch[2], batch[1], batch[0]);
        if (terminations != terminations_) {
            return false;
        }
        if (!last) {
            pending_ = std::move(pending);
            return true;
        }
        OnChangesApplied();
        this->FireUpdated();
        return false;
    }

    // A NOTIFY's changes not yet handed on.
    struct PendingChanges {
        sip::MultipartMixedContents::Parts parts;
        ResourceListContents* rlmi;
        ResourceMap added;
        ResourceMap updated;
        ResourceMap removed;
    };

    // What a member was last given, as its name, state and part's text read: the names and
    // documents themselves are the derived class's.
    static std::size_t Fingerprint(const ResourceEntry& entry) {
        std::size_t seed = std::hash<std::wstring>{}(entry.name);
        const auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(static_cast<std::size_t>(entry.state));
        mix(std::hash<std::string>{}(entry.body->getHeaderField().getBuffer()));
        return seed;
    }

    // The URIs as written, each with the fingerprint of what it was last given: a parsed URI
    // takes several times the room of its text, and two URIs are one key in the URI order of the
    // maps exactly when their texts are equal. Names and documents are the derived class's.
    std::map<std::string, std::size_t, std::less<>> resources_;
    int version_ = -1;
    std::unique_ptr<PendingChanges> pending_;
    // Counts the list's ends, which drop what is pending.
    unsigned terminations_ = 0;
};

}  // namespace mdl
