#include "presence/calldiversiondialogmanager.h"

#include <wx/intl.h>

#include "presence/calldiversiondialog.h"

namespace gui {

CallDiversionDialogManager::CallDiversionDialogManager(IOwnPresenceServices& services)
    : services_(services),
      server_(services.ConnectSettingChanged(L"/server/address", [this] { CloseDialog(); })),
      user_(services.ConnectSettingChanged(L"/server/user-name", [this] { CloseDialog(); })) {}

CallDiversionDialogManager::~CallDiversionDialogManager() {
    CloseDialog();
    server_.reset();
    user_.reset();
}

void CallDiversionDialogManager::ShowDialog() {
    if (dialog_ == nullptr) {
        dialog_ =
            new CallDiversionDialog(services_, nullptr, wxGetTranslation("Activity diversions"));
        closed_ = dialog_->ConnectClosed([this](CallDiversionDialog*) { dialog_ = nullptr; });
    }
    dialog_->Show();
    dialog_->Raise();
}

void CallDiversionDialogManager::CloseDialog() {
    if (dialog_ == nullptr) return;
    CallDiversionDialog* dialog = dialog_;
    closed_.reset();
    dialog_ = nullptr;
    // At once, without the question about unsaved changes.
    delete dialog;
}

std::unique_ptr<ICallDiversionDialogManager> CreateCallDiversionDialogManager(
    IOwnPresenceServices& services) {
    return std::make_unique<CallDiversionDialogManager>(services);
}

}  // namespace gui
