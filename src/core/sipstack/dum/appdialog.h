#pragma once

#include "sipstack/dum/handle.h"
#include "sipstack/dum/handled.h"

namespace sip {

class DialogUsageManager;

// The application's side of one dialog, made by AppDialogSet::createAppDialog. Owned by the
// dialog, which deletes it when the dialog ends. Used on the usage manager's thread.
class AppDialog : public Handled {
public:
    explicit AppDialog(DialogUsageManager& dum);
    ~AppDialog() override;

    AppDialogHandle getHandle() { return AppDialogHandle(mHandleManager, getHandledId()); }

protected:
    DialogUsageManager& mDum;
};

}  // namespace sip
