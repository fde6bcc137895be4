#pragma once

#include <map>
#include <memory>

#include "sip_manager/ua/idialoglistsubscription.h"
#include "sip_manager/ua/listsubscription.h"

namespace mdl {

class DialogInfoContents;

// A dialog-list subscription: the dialog state (Dialogs) of each list member whose body is a
// dialog-info document, fed with each new document, and signals for members that came and
// went. A member's document that cannot be applied does not stop the others' updates: a version
// gap asks for the list's full state with a refresh, any other error is logged. Made by
// DialogListUac, owned by the contact-list code. GUI thread.
class DialogListSubscription : public ListSubscription<IDialogListSubscription> {
public:
    explicit DialogListSubscription(std::shared_ptr<ISubscription> subscription);
    ~DialogListSubscription() override;

    boost::signals2::connection ConnectOnDialogsAdded(DialogsSlot slot) override;
    boost::signals2::connection ConnectOnDialogsRemoved(DialogsSlot slot) override;

protected:
    void OnResourcesChanged(ResourceListContents* rlmi, const ResourceMap& added,
                            const ResourceMap& updated, const ResourceMap& removed) override;
    void OnChangesApplied() override;
    void TerminateResources(long code, const std::wstring& reason) override;

private:
    struct Member {
        std::shared_ptr<Dialogs> dialogs;
    };

    // Applies `entry`'s body to the member's state; false when the body is no dialog-info.
    // Sets `needFullState` when the member's document skipped versions.
    bool Apply(const sip::Uri& uri, Member& member, const ResourceEntry& entry,
               bool& needFullState);

    boost::signals2::signal<void(const DialogsMap&)> dialogsAdded_;
    boost::signals2::signal<void(const DialogsMap&)> dialogsRemoved_;
    std::map<sip::Uri, Member> members_;
    // Whether a member of the NOTIFY being applied skipped versions: one refresh for all.
    bool needFullState_ = false;
};

}  // namespace mdl
