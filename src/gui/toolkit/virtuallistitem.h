#pragma once

#include "toolkit/listitem.h"

namespace gui {

class ListEntry;
class VirtualListWindow;

// A reusable row window of a virtual list: it shows one entry of the list's model at a time and
// is handed the next entry when its own scrolls out of view. Its states (current, selected) are
// the entry's; the list sets them on the window whenever it binds an entry, so a derived row
// reacts through OnCurrentChanged and OnSelectedChanged as any row. Made by the list's
// CreateRowWindow, owned by the list (as its child window). GUI thread only.
class VirtualListItem : public ListItem {
public:
    VirtualListItem(VirtualListWindow* list, int orientation, const wxString& name = "ListItem");

    // Shows the entry's data; called each time the window is given an entry.
    virtual void ShowEntry(const ListEntry& entry) = 0;
    // Shows the data of the entry shown, which changed, and repaints what that changed: by
    // default the whole row, laid out again.
    virtual void ShowChange(const ListEntry& entry);

    // The entry shown, none while the window waits for one.
    ListEntry* GetEntry() const { return entry_; }
    // Called by the list only.
    void SetEntry(ListEntry* entry) { entry_ = entry; }

    bool CanBeCurrent() const override;
    bool CanBeSelected() const override;
    bool AcceptsFocus() const override;
    // The list itself is the Tab stop: the rows in view change as it scrolls, and Tab enters at
    // the first row wherever the view is.
    bool AcceptsFocusFromKeyboard() const override;

private:
    ListEntry* entry_ = nullptr;  // not owned
};

}  // namespace gui
