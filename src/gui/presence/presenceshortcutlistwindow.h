#pragma once

#include "toolkit/stackedlistwindow.h"

namespace gui {

class PresenceShortcutDialog;
class PresenceShortcutListItem;

// The shortcut dialog's rows in the order the dialog adds them; a row click opens the row's
// shortcut in the dialog's form. A child window, GUI thread only.
class PresenceShortcutListWindow : public StackedListWindow {
public:
    PresenceShortcutListWindow(PresenceShortcutDialog* dialog, wxWindow* parent, wxWindowID id,
                               const wxString& name);

    void OnItemClicked(ListItem* item) override;
    // The current row when it is a shortcut row, else null.
    PresenceShortcutListItem* GetCurrentShortcutItem() const;

private:
    PresenceShortcutDialog* dialog_;
};

}  // namespace gui
