#pragma once

#include "sipstack/dum/appdialog.h"

namespace mdl {

// The application's side of one INVITE dialog of a call; it carries nothing but its trace, which
// shows when the stack made and dropped each dialog of a call. Owned by the dialog; used on the
// GUI thread.
class InviteAppDialog : public sip::AppDialog {
public:
    explicit InviteAppDialog(sip::DialogUsageManager& dum);
    ~InviteAppDialog() override;
};

}  // namespace mdl
