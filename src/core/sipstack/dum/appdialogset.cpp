#include "sipstack/dum/appdialogset.h"

#include "sipstack/dum/appdialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"

namespace sip {

AppDialogSet::AppDialogSet(DialogUsageManager& dum) : Handled(dum), mDum(dum) {}

AppDialogSet::~AppDialogSet() = default;

void AppDialogSet::end() {
    if (mDialogSet != nullptr) {
        mDialogSet->end();
    }
}

std::shared_ptr<UserProfile> AppDialogSet::getUserProfile() {
    return mDialogSet != nullptr ? mDialogSet->getUserProfile() : nullptr;
}

std::shared_ptr<UserProfile> AppDialogSet::selectUASUserProfile(const SipMessage&) {
    return mDum.getMasterUserProfile();
}

std::unique_ptr<AppDialog> AppDialogSet::createAppDialog(const SipMessage&) {
    return std::make_unique<AppDialog>(mDum);
}

DialogSetId AppDialogSet::getDialogSetId() const {
    return mDialogSet != nullptr ? mDialogSet->getId() : DialogSetId();
}

}  // namespace sip
