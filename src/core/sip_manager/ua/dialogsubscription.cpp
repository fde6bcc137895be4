#include "sip_manager/ua/dialogsubscription.h"

namespace mdl {

DialogSubscription::DialogSubscription(std::shared_ptr<ISubscription> subscription)
    : SubscriptionUsageBase<IDialogSubscription>(subscription),
      Dialogs(subscription->GetResourceUri()) {}

DialogSubscription::~DialogSubscription() = default;

boost::signals2::connection DialogSubscription::ConnectDialogAdded(
    IDialogSubscription::DialogSlot slot) {
    return Dialogs::ConnectDialogAdded(std::move(slot));
}
boost::signals2::connection DialogSubscription::ConnectDialogUpdated(
    IDialogSubscription::DialogSlot slot) {
    return Dialogs::ConnectDialogUpdated(std::move(slot));
}
boost::signals2::connection DialogSubscription::ConnectDialogRemoved(
    IDialogSubscription::DialogSlot slot) {
    return Dialogs::ConnectDialogRemoved(std::move(slot));
}

void DialogSubscription::OnUpdated(sip::Contents* body) {
    auto keepAlive = KeepAlive();
    try {
        Update(body);
    } catch (const DialogInvalidVersionException&) {
        GetSubscription()->RequestRefresh();
        return;
    }
    Accepted();
}

void DialogSubscription::OnTerminated(long code, const std::wstring& reason) {
    auto keepAlive = KeepAlive();
    Dialogs::OnTerminated(code, reason);
    SubscriptionUsageBase::OnTerminated(code, reason);
}

}  // namespace mdl
