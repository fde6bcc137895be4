#pragma once

#include <functional>
#include <map>
#include <memory>

#include "sip_manager/ua/isubscriptionusage.h"
#include "sipstack/message/uri.h"

namespace mdl {

class Dialogs;

// The usage of one dialog-list subscription (RFC 4662 with RFC 4235 documents): the dialog
// state of each list member that has a dialog-info document.
class IDialogListSubscription : public ISubscriptionUsage {
public:
    using DialogsMap = std::map<sip::Uri, std::weak_ptr<Dialogs>>;
    using DialogsSlot = std::function<void(const DialogsMap&)>;

    virtual boost::signals2::connection ConnectOnDialogsAdded(DialogsSlot slot) = 0;
    virtual boost::signals2::connection ConnectOnDialogsRemoved(DialogsSlot slot) = 0;
};

}  // namespace mdl
