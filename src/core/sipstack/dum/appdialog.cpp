#include "sipstack/dum/appdialog.h"

#include "sipstack/dum/dialogusagemanager.h"

namespace sip {

AppDialog::AppDialog(DialogUsageManager& dum) : Handled(dum), mDum(dum) {}

AppDialog::~AppDialog() = default;

}  // namespace sip
