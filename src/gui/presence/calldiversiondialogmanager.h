#pragma once

#include <memory>

#include "presence/icalldiversiondialogmanager.h"
#include "presence/iownpresenceservices.h"

namespace gui {

class CallDiversionDialog;

// Keeps at most one activity diversion dialog, raises it on request and closes it at once when
// the server or the user changes. GUI thread only.
class CallDiversionDialogManager final : public ICallDiversionDialogManager {
public:
    explicit CallDiversionDialogManager(IOwnPresenceServices& services);
    ~CallDiversionDialogManager() override;

    void ShowDialog() override;
    void CloseDialog() override;
    // The open dialog, or null.
    CallDiversionDialog* GetDialog() const { return dialog_; }

private:
    IOwnPresenceServices& services_;
    CallDiversionDialog* dialog_ = nullptr;
    IOwnPresenceServices::Connection closed_;
    IOwnPresenceServices::Connection server_;
    IOwnPresenceServices::Connection user_;
};

std::unique_ptr<ICallDiversionDialogManager> CreateCallDiversionDialogManager(
    IOwnPresenceServices& services);

}  // namespace gui
