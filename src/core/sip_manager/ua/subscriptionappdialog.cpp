#include "sip_manager/ua/subscriptionappdialog.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_subscriptionAppDialogChannel(L"sipmanager");

}  // namespace

SubscriptionAppDialog::SubscriptionAppDialog(sip::DialogUsageManager& dum) : sip::AppDialog(dum) {
    ORLISK_LOG(g_subscriptionAppDialogChannel, orlisk::sev::trace)
        << L"SubscriptionAppDialog::SubscriptionAppDialog";
}

SubscriptionAppDialog::~SubscriptionAppDialog() {
    ORLISK_LOG(g_subscriptionAppDialogChannel, orlisk::sev::trace)
        << L"SubscriptionAppDialog::~SubscriptionAppDialog";
}

}  // namespace mdl
