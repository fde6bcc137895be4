#include "sipstack/dum/baseusage.h"

#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"

namespace sip {

BaseUsage::BaseUsage(DialogUsageManager& dum, DialogSet& dialogSet)
    : Handled(dum), mDum(dum), mDialogSet(dialogSet) {}

BaseUsage::~BaseUsage() = default;

AppDialogSetHandle BaseUsage::getAppDialogSet() { return mDialogSet.getAppDialogSet().getHandle(); }

}  // namespace sip
