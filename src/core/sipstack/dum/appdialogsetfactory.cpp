#include "sipstack/dum/appdialogsetfactory.h"

#include "sipstack/dum/appdialogset.h"

namespace sip {

std::unique_ptr<AppDialogSet> AppDialogSetFactory::createAppDialogSet(DialogUsageManager& dum,
                                                                      const SipMessage&) {
    return std::make_unique<AppDialogSet>(dum);
}

}  // namespace sip
