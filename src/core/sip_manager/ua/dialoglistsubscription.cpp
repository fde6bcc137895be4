#include "sip_manager/ua/dialoglistsubscription.h"

#include "sip_manager/bodies/dialoginfocontents.h"
#include "sip_manager/ua/dialogs.h"

namespace mdl {

DialogListSubscription::DialogListSubscription(std::shared_ptr<ISubscription> subscription)
    : ListSubscription(std::move(subscription)) {}

DialogListSubscription::~DialogListSubscription() = default;

boost::signals2::connection DialogListSubscription::ConnectOnDialogsAdded(DialogsSlot slot) {
    return dialogsAdded_.connect(std::move(slot));
}

boost::signals2::connection DialogListSubscription::ConnectOnDialogsRemoved(DialogsSlot slot) {
    return dialogsRemoved_.connect(std::move(slot));
}

bool DialogListSubscription::Apply(const sip::Uri& uri, Member& member, const ResourceEntry& entry,
                                   bool& needFullState) {
    const auto* document = dynamic_cast<const DialogInfoContents*>(entry.body.get());
    if (!document) {
        return false;
    }
    member.document = std::make_shared<DialogInfoContents>(*document);
    try {
        member.dialogs->Update(member.document.get());
    } catch (const Dialogs::DialogInvalidVersionException&) {
        needFullState = true;
    } catch (const std::exception& e) {
        ORLISK_LOG(Channel(), orlisk::sev::warning)
            << L"DialogListSubscription, member " << uri.getAor() << L" failed: " << e.what();
    }
    return true;
}

void DialogListSubscription::OnResourcesChanged(ResourceListContents*, const ResourceMap& added,
                                                const ResourceMap& updated,
                                                const ResourceMap& removed) {
    // Keeps every member's state alive until the end, so the removed ones can still be locked
    // by the removed signal's listeners.
    const std::map<sip::Uri, Member> before = members_;
    DialogsMap addedDialogs;
    DialogsMap removedDialogs;
    auto drop = [&](std::map<sip::Uri, Member>::iterator member) {
        std::shared_ptr<Dialogs> dialogs = member->second.dialogs;
        removedDialogs.emplace(member->first, dialogs);
        members_.erase(member);
        dialogs->OnTerminated(0, std::wstring());
    };
    for (const auto& [uri, entry] : removed) {
        if (auto member = members_.find(uri); member != members_.end()) {
            drop(member);
        }
    }
    bool needFullState = false;
    for (const auto& [uri, entry] : updated) {
        auto member = members_.find(uri);
        if (member != members_.end() && !Apply(uri, member->second, entry, needFullState)) {
            drop(member);
        }
    }
    for (const auto& [uri, entry] : added) {
        if (members_.count(uri)) {
            continue;
        }
        Member member{std::make_shared<Dialogs>(uri), nullptr};
        if (Apply(uri, member, entry, needFullState)) {
            addedDialogs.emplace(uri, member.dialogs);
            members_.emplace(uri, std::move(member));
        }
    }
    if (!addedDialogs.empty()) {
        dialogsAdded_(addedDialogs);
    }
    if (!removedDialogs.empty()) {
        dialogsRemoved_(removedDialogs);
    }
    if (needFullState) {
        // RFC 4662 5: a refresh SUBSCRIBE is answered with the list's full state.
        GetSubscription()->RequestRefresh();
    }
}

void DialogListSubscription::TerminateResources(long code, const std::wstring& reason) {
    std::map<sip::Uri, Member> members;
    members.swap(members_);
    for (const auto& [uri, member] : members) {
        member.dialogs->OnTerminated(code, reason);
    }
}

}  // namespace mdl
