#pragma once

#include <memory>

#include "sipstack/dum/handle.h"
#include "sipstack/dum/handled.h"

namespace sip {

class DialogSet;
class DialogUsageManager;
class SipMessage;

// What every usage (out-of-dialog request, invite session, subscription, registration,
// publication) shares: the usage manager, its dialog set and a handle. Owned by its dialog set;
// used on the usage manager's thread.
class BaseUsage : public Handled {
public:
    BaseUsage(DialogUsageManager& dum, DialogSet& dialogSet);
    ~BaseUsage() override;

    AppDialogSetHandle getAppDialogSet();
    // Ends the usage; what is sent depends on the kind.
    virtual void end() = 0;

protected:
    DialogUsageManager& mDum;
    DialogSet& mDialogSet;
};

}  // namespace sip
