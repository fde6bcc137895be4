#include "presence/calleriddialogmanager.h"

#include <wx/intl.h>

#include "presence/calleriddialog.h"

namespace gui {

CallerIdDialogManager::CallerIdDialogManager(IOwnPresenceServices& services)
    : services_(services),
      server_(services.ConnectSettingChanged(L"/server/address", [this] { CloseDialog(); })),
      user_(services.ConnectSettingChanged(L"/server/user-name", [this] { CloseDialog(); })) {}

CallerIdDialogManager::~CallerIdDialogManager() {
    CloseDialog();
    server_.reset();
    user_.reset();
}

void CallerIdDialogManager::ShowDialog() {
    // Each opening fetches afresh.
    CloseDialog();
    dialog_ = new CallerIdDialog(services_, nullptr, wxGetTranslation("Caller Id"));
    closed_ = dialog_->ConnectClosed([this](CallerIdDialog*) { dialog_ = nullptr; });
    dialog_->Show();
    dialog_->Raise();
}

void CallerIdDialogManager::CloseDialog() {
    if (dialog_ == nullptr) return;
    CallerIdDialog* dialog = dialog_;
    closed_.reset();
    dialog_ = nullptr;
    dialog->Destroy();
}

std::unique_ptr<ICallerIdDialogManager> CreateCallerIdDialogManager(
    IOwnPresenceServices& services) {
    return std::make_unique<CallerIdDialogManager>(services);
}

}  // namespace gui
