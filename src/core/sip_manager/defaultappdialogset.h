#pragma once

#include <memory>

#include "sipstack/appdialogset.h"

namespace mdl {

class IEngine;

// The dialog set of every SIP exchange that is not a call: incoming MESSAGE, SUBSCRIBE and
// out-of-dialog REFER, and the MESSAGEs this client sends. It keeps the engine so that whoever
// handles the request can find its account, and gives an incoming request the profile of the
// account it was addressed to. Owned by the dialog usage manager; used on the GUI thread.
class DefaultAppDialogSet : public sip::AppDialogSet {
public:
    DefaultAppDialogSet(IEngine& engine, sip::DialogUsageManager& dum);
    ~DefaultAppDialogSet() override;

    IEngine& GetEngine() const;

    // The profile of the account named by the request URI's "tinstance"; the master profile when
    // none is.
    std::shared_ptr<sip::UserProfile> selectUASUserProfile(const sip::SipMessage& request) override;

private:
    IEngine& engine_;
};

}  // namespace mdl
