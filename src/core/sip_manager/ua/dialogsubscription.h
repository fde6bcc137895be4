#pragma once

#include <memory>

#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/idialogsubscription.h"
#include "sip_manager/ua/subscriptionusagebase.h"

namespace mdl {

// The dialog state of one watched user fed by its own SUBSCRIBE dialog of the package
// "dialog". A version gap in a partial document asks for the full state with a refresh
// SUBSCRIBE (RFC 4235 4.4). Made by DialogUac, owned by the caller. GUI thread.
class DialogSubscription : public SubscriptionUsageBase<IDialogSubscription>, public Dialogs {
public:
    explicit DialogSubscription(std::shared_ptr<ISubscription> subscription);
    ~DialogSubscription() override;

    std::map<std::wstring, DialogInfo> GetDialogs() const override { return Dialogs::GetDialogs(); }
    boost::signals2::connection ConnectDialogAdded(IDialogSubscription::DialogSlot slot) override;
    boost::signals2::connection ConnectDialogUpdated(IDialogSubscription::DialogSlot slot) override;
    boost::signals2::connection ConnectDialogRemoved(IDialogSubscription::DialogSlot slot) override;

protected:
    void OnTerminated(long code, const std::wstring& reason) override;
    void OnUpdated(sip::Contents* body) override;
};

}  // namespace mdl
