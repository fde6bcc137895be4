#include "sipstack/appdialog.h"

#include "sipstack/dialogusagemanager.h"

namespace sip {

AppDialog::AppDialog(DialogUsageManager& dum) : Handled(dum), mDum(dum) {}

AppDialog::~AppDialog() = default;

}  // namespace sip
