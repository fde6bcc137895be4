#include "sip_manager/ua/subscriptionclientappdialogset.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/subscriptionappdialog.h"

namespace mdl {
namespace {

orlisk::LogChannel g_subscriptionClientAppDialogSetChannel(L"sipmanager");

int NextId() {
    static int counter = 0;
    return counter++;
}

}  // namespace

SubscriptionClientAppDialogSet::SubscriptionClientAppDialogSet(
    sip::DialogUsageManager& dum, std::weak_ptr<ISubscription> subscription)
    : sip::AppDialogSet(dum), subscription_(std::move(subscription)), id_(NextId()) {
    ORLISK_LOG(g_subscriptionClientAppDialogSetChannel, orlisk::sev::trace)
        << L"Created SubscriptionClientAppDialogSet. Id=" << id_;
}

SubscriptionClientAppDialogSet::~SubscriptionClientAppDialogSet() {
    ORLISK_LOG(g_subscriptionClientAppDialogSetChannel, orlisk::sev::trace)
        << L"Destroyed SubscriptionClientAppDialogSet. Id=" << id_;
}

std::unique_ptr<sip::AppDialog> SubscriptionClientAppDialogSet::createAppDialog(
    const sip::SipMessage&) {
    return std::make_unique<SubscriptionAppDialog>(mDum);
}

}  // namespace mdl
