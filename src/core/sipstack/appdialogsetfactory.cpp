#include "sipstack/appdialogsetfactory.h"

#include "sipstack/appdialogset.h"

namespace sip {

std::unique_ptr<AppDialogSet> AppDialogSetFactory::createAppDialogSet(DialogUsageManager& dum,
                                                                      const SipMessage&) {
    return std::make_unique<AppDialogSet>(dum);
}

}  // namespace sip
