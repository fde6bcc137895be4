#pragma once

#include <functional>
#include <map>
#include <string>

#include "sip_manager/bodies/dialoginfo.h"
#include "sip_manager/ua/isubscriptionusage.h"

namespace mdl {

// The usage of one SUBSCRIBE dialog of the package "dialog": the calls of one watched user.
class IDialogSubscription : public ISubscriptionUsage {
public:
    using DialogSlot = std::function<void(const DialogInfo&)>;

    virtual std::map<std::wstring, DialogInfo> GetDialogs() const = 0;
    virtual boost::signals2::connection ConnectDialogAdded(DialogSlot slot) = 0;
    virtual boost::signals2::connection ConnectDialogUpdated(DialogSlot slot) = 0;
    virtual boost::signals2::connection ConnectDialogRemoved(DialogSlot slot) = 0;
};

}  // namespace mdl
