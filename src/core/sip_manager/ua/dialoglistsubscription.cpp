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
    const auto* document = dynamic_cast<const DialogInfoContents*>(entry.body);
    if (!document) {
        return false;
    }
    try {
        member.dialogs->Update(document);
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
    const auto changes = ApplyChanges(
        members_, added, updated, removed,
        [](const sip::Uri& uri) {
            return std::pair<const sip::Uri, Member>(uri, Member{std::make_shared<Dialogs>(uri)});
        },
        [&](const sip::Uri& uri, Member& member, const ResourceEntry& entry) {
            return Apply(uri, member, entry, needFullState_);
        });
    DialogsMap addedDialogs;
    DialogsMap removedDialogs;
    for (const auto& [uri, member] : changes.removed) {
        removedDialogs.emplace(uri, member.dialogs);
        member.dialogs->OnTerminated(0, std::wstring());
    }
    for (const auto& [uri, member] : changes.added) {
        addedDialogs.emplace(uri, member.dialogs);
    }
    if (!addedDialogs.empty()) {
        dialogsAdded_(addedDialogs);
    }
    if (!removedDialogs.empty()) {
        dialogsRemoved_(removedDialogs);
    }
}

void DialogListSubscription::OnChangesApplied() {
    if (needFullState_) {
        needFullState_ = false;
        // RFC 4662 5: a refresh SUBSCRIBE is answered with the list's full state.
        GetSubscription()->RequestRefresh();
    }
}

void DialogListSubscription::TerminateResources(long code, const std::wstring& reason) {
    needFullState_ = false;
    std::map<sip::Uri, Member> members;
    members.swap(members_);
    for (const auto& [uri, member] : members) {
        member.dialogs->OnTerminated(code, reason);
    }
}

}  // namespace mdl
