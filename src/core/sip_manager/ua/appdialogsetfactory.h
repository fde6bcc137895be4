#pragma once

#include <memory>

#include "sipstack/dum/appdialogsetfactory.h"

namespace mdl {

class ISipEngine;

// Chooses the dialog set of every request that starts one: a call's InviteAppDialogSet for an
// INVITE, the DefaultAppDialogSet for anything else; both carry the engine so the account the
// request is addressed to can be found. Owned by the dialog usage manager; used on the GUI
// thread.
class AppDialogSetFactory : public sip::AppDialogSetFactory {
public:
    explicit AppDialogSetFactory(ISipEngine& engine);

    std::unique_ptr<sip::AppDialogSet> createAppDialogSet(sip::DialogUsageManager& dum,
                                                          const sip::SipMessage& request) override;

private:
    ISipEngine& engine_;
};

}  // namespace mdl
