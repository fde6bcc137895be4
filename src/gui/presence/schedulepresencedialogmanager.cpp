/*
 * Opens the two future presence windows on demand and tracks them through plain pointers that are
 * null while no window exists. The show methods create a window only for a null pointer, and
 * subscribe to its destruction so that OnDialogDestroyed can null the pointer again when the user
 * closes it. A change of either watched setting, or the manager's own end, goes through
 * CloseDialogs, which deletes whatever is open.
 */
#include "presence/schedulepresencedialogmanager.h"

#include <wx/intl.h>

#include "engine/core/contact.h"
#include "presence/schedulepresencedialog.h"

namespace gui {

SchedulePresenceDialogManager::SchedulePresenceDialogManager(IOwnPresenceServices& services)
    : services_(services),
      serverAddressConnection_(
          services.ConnectSettingChanged(L"/server/address", [this] { CloseDialogs(); })),
      userNameConnection_(
          services.ConnectSettingChanged(L"/server/user-name", [this] { CloseDialogs(); })) {}

SchedulePresenceDialogManager::~SchedulePresenceDialogManager() {
    CloseDialogs();
    // The settings callbacks capture `this`, so they must not outlive the manager.
    serverAddressConnection_.reset();
    userNameConnection_.reset();
}

void SchedulePresenceDialogManager::ShowOwnSchedule() {
    if (ownDialog_ == nullptr) {
        ownDialog_ = new SchedulePresenceDialog(
            services_, nullptr, wxGetTranslation("Future presences"), wxDateTime::Now());
        ownDialogConnection_ = ownDialog_->ConnectDestroyed(
            [this](SchedulePresenceDialog* dialog) { OnDialogDestroyed(dialog); });
    }
    ownDialog_->Show();
    ownDialog_->Raise();
}

void SchedulePresenceDialogManager::ShowContactSchedule(std::shared_ptr<mdl::Contact> contact,
                                                        const SchedulePresenceAccess& access) {
    if (!contact) return;
    if (contactDialog_ != nullptr) {
        contactDialog_->SetOwner(std::move(contact), access);
    } else {
        wxString title = wxGetTranslation("Future presences for %1%");
        // The name goes into the title before `contact` is moved into the dialog below; after the
        // move the pointer would be empty.
        title.Replace("%1%", contact->GetDisplayName());
        contactDialog_ = new SchedulePresenceDialog(services_, nullptr, title, std::move(contact),
                                                    access, wxDateTime::Now());
        contactDialogConnection_ = contactDialog_->ConnectDestroyed(
            [this](SchedulePresenceDialog* dialog) { OnDialogDestroyed(dialog); });
    }
    contactDialog_->Show();
    contactDialog_->Raise();
}

void SchedulePresenceDialogManager::CloseDialogs() {
    for (SchedulePresenceDialog** slot : {&ownDialog_, &contactDialog_}) {
        // The slot is nulled before the delete, so a destroyed notification sent during it no
        // longer matches in OnDialogDestroyed, and a nested call finds nothing to delete twice.
        SchedulePresenceDialog* dialog = *slot;
        if (dialog == nullptr) continue;
        *slot = nullptr;
        // At once, without the question about unsaved changes.
        delete dialog;
    }
    ownDialogConnection_.reset();
    contactDialogConnection_.reset();
}

void SchedulePresenceDialogManager::OnDialogDestroyed(SchedulePresenceDialog* dialog) {
    if (dialog == ownDialog_) ownDialog_ = nullptr;
    if (dialog == contactDialog_) contactDialog_ = nullptr;
}

std::unique_ptr<ISchedulePresenceDialogManager> CreateSchedulePresenceDialogManager(
    IOwnPresenceServices& services) {
    return std::make_unique<SchedulePresenceDialogManager>(services);
}

}  // namespace gui
