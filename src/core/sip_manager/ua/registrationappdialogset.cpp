#include "sip_manager/ua/registrationappdialogset.h"

#include <utility>

#include "sip_manager/ua/iregistrationmanager.h"

namespace mdl {

RegistrationAppDialogSet::RegistrationAppDialogSet(sip::DialogUsageManager& dum,
                                                   std::weak_ptr<IRegistrationManager> manager)
    : sip::AppDialogSet(dum), manager_(std::move(manager)) {}

std::shared_ptr<IRegistrationManager> RegistrationAppDialogSet::GetManager() const {
    return manager_.lock();
}

}  // namespace mdl
