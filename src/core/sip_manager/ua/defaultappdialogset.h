#pragma once

#include <memory>

#include "sip_manager/ua/isipengine.h"
#include "sipstack/dum/appdialogset.h"

namespace mdl {

// The dialog set of every SIP exchange that is not a call: incoming MESSAGE, SUBSCRIBE and
// out-of-dialog REFER, and the MESSAGEs this client sends. It keeps the engine so that whoever
// handles the request can find its account, and gives an incoming request the profile of the
// account it was addressed to. Owned by the dialog usage manager; used on the GUI thread.
class DefaultAppDialogSet : public sip::AppDialogSet {
public:
    DefaultAppDialogSet(ISipEngine& engine, sip::DialogUsageManager& dum);
    ~DefaultAppDialogSet() override;

    ISipEngine& GetEngine() const;

    // The profile of the account named by the request URI's "tinstance"; the master profile when
    // none is.
    std::shared_ptr<sip::UserProfile> selectUASUserProfile(const sip::SipMessage& request) override;

private:
    ISipEngine& engine_;
};

}  // namespace mdl
