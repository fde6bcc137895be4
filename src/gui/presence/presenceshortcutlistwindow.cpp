/*
 * Links the shortcut dialog's row list back to the dialog, which hears of each row click and can
 * ask for the current shortcut row.
 */
#include "presence/presenceshortcutlistwindow.h"

#include "presence/presenceshortcutdialog.h"
#include "presence/presenceshortcutlistitem.h"

namespace gui {

PresenceShortcutListWindow::PresenceShortcutListWindow(PresenceShortcutDialog* dialog,
                                                       wxWindow* parent, wxWindowID id,
                                                       const wxString& name)
    : StackedListWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, name),
      dialog_(dialog) {}

void PresenceShortcutListWindow::OnItemClicked(ListItem* item) {
    // The base class goes first, so the list has handled the click before the dialog acts.
    ListWindow::OnItemClicked(item);
    dialog_->OnShortcutItemClicked(item);
}

PresenceShortcutListItem* PresenceShortcutListWindow::GetCurrentShortcutItem() const {
    return dynamic_cast<PresenceShortcutListItem*>(GetCurrentItem());
}

}  // namespace gui
