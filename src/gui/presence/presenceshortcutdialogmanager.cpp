/*
 * Holds one dialog pointer that is null while no dialog is open. ShowDialog fills it on demand and
 * listens to the dialog's closed signal, which clears it again, so the next request builds a new
 * dialog. CloseDialog deletes the dialog itself and is also what a changed server address or user
 * name runs.
 */
#include "presence/presenceshortcutdialogmanager.h"

#include <wx/intl.h>

#include "presence/presenceshortcutdialog.h"
#include "presence/shortcuttexts.h"

namespace gui {

PresenceShortcutDialogManager::PresenceShortcutDialogManager(IOwnPresenceServices& services)
    : services_(services),
      server_(services.ConnectSettingChanged(L"/server/address", [this] { CloseDialog(); })),
      user_(services.ConnectSettingChanged(L"/server/user-name", [this] { CloseDialog(); })) {}

PresenceShortcutDialogManager::~PresenceShortcutDialogManager() {
    CloseDialog();
    // The settings callbacks capture this, so they are dropped while the manager is still whole.
    server_.reset();
    user_.reset();
}

void PresenceShortcutDialogManager::ShowDialog() {
    if (dialog_ == nullptr) {
        dialog_ =
            new PresenceShortcutDialog(services_, nullptr, wxGetTranslation("Presence shortcuts"));
        closed_ = dialog_->ConnectClosed(
            [this](PresenceShortcutDialog* dialog) { OnDialogClosed(dialog); });
    }
    dialog_->Show();
    dialog_->Raise();
}

void PresenceShortcutDialogManager::OnDialogClosed(PresenceShortcutDialog* dialog) {
    // Called from the dialog's destructor, so the pointer is only compared and never used to reach
    // the dialog.
    if (dialog == dialog_) dialog_ = nullptr;
}

void PresenceShortcutDialogManager::CloseDialog() {
    if (dialog_ == nullptr) return;
    PresenceShortcutDialog* dialog = dialog_;
    // Disconnected before the delete, because the destructor still emits closed. With dialog_
    // nulled first as well, GetDialog never returns a dialog that is being destroyed.
    closed_.reset();
    dialog_ = nullptr;
    // At once, without the question about unsaved changes.
    delete dialog;
}

bool PresenceShortcutDialogManager::GetDurationText(mdl::presence::ShortcutDurationType type,
                                                    long minutes, std::wstring& text,
                                                    bool longForm) {
    return GetShortcutDurationText(type, minutes, text, longForm);
}

bool PresenceShortcutDialogManager::GetIconFileName(const std::wstring& imageId, bool big,
                                                    std::wstring& fileName) {
    // No image id is reported as a failure.
    fileName = GetShortcutIconFileName(imageId, big);
    return true;
}

std::unique_ptr<IPresenceShortcutDialogManager> CreatePresenceShortcutDialogManager(
    IOwnPresenceServices& services) {
    return std::make_unique<PresenceShortcutDialogManager>(services);
}

}  // namespace gui
