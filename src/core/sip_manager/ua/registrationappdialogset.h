#pragma once

#include <memory>

#include "sipstack/dum/appdialogset.h"

namespace mdl {

class IRegistrationManager;

// The dialog set of one registration: leads the registration handler's reports back to the
// registration manager that started it, for as long as that manager lives. Made by the manager
// for each REGISTER it has sent, owned by the dialog usage manager from then on; used on the GUI
// thread.
class RegistrationAppDialogSet : public sip::AppDialogSet {
public:
    RegistrationAppDialogSet(sip::DialogUsageManager& dum,
                             std::weak_ptr<IRegistrationManager> manager);

    // The manager; null once it has gone.
    std::shared_ptr<IRegistrationManager> GetManager() const;

private:
    std::weak_ptr<IRegistrationManager> manager_;
};

}  // namespace mdl
