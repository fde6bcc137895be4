#include "sipstack/baseusage.h"

#include "sipstack/appdialogset.h"
#include "sipstack/dialogset.h"
#include "sipstack/dialogusagemanager.h"

namespace sip {

BaseUsage::BaseUsage(DialogUsageManager& dum, DialogSet& dialogSet)
    : Handled(dum), mDum(dum), mDialogSet(dialogSet) {}

BaseUsage::~BaseUsage() = default;

AppDialogSetHandle BaseUsage::getAppDialogSet() { return mDialogSet.getAppDialogSet().getHandle(); }

}  // namespace sip
