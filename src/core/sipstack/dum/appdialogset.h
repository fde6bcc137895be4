#pragma once

#include <memory>

#include "sipstack/dum/dialogsetid.h"
#include "sipstack/dum/handle.h"
#include "sipstack/dum/handled.h"

namespace sip {

class AppDialog;
class DialogSet;
class DialogUsageManager;
class SipMessage;
class UserProfile;

// The application's side of one dialog set: application state rides on a subclass, made by the
// application for requests it sends and by its AppDialogSetFactory for requests it receives.
// Owned by the usage manager, which deletes it when the dialog set ends; the application keeps
// an AppDialogSetHandle. Used on the usage manager's thread.
class AppDialogSet : public Handled {
public:
    explicit AppDialogSet(DialogUsageManager& dum);
    ~AppDialogSet() override;

    // Ends every dialog and usage of the set; a set with nothing under way goes at once.
    virtual void end();

    // The profile the dialog set acts with: the one given to the request factory, or the one
    // selectUASUserProfile chose for a received request.
    virtual std::shared_ptr<UserProfile> getUserProfile();
    // Chooses the profile for a dialog set started by `request`; the master profile by default.
    virtual std::shared_ptr<UserProfile> selectUASUserProfile(const SipMessage& request);
    // Makes the application's object for a new dialog of the set; a plain AppDialog by default.
    virtual std::unique_ptr<AppDialog> createAppDialog(const SipMessage& message);

    AppDialogSetHandle getHandle() { return AppDialogSetHandle(mHandleManager, getHandledId()); }
    // The set's id; empty until the usage manager has taken the set on.
    DialogSetId getDialogSetId() const;

    // Called by the usage manager when the set is taken on and when it ends.
    void attach(DialogSet* dialogSet) { mDialogSet = dialogSet; }

protected:
    DialogUsageManager& mDum;

private:
    DialogSet* mDialogSet = nullptr;
};

}  // namespace sip
