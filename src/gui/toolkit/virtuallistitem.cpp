#include "toolkit/virtuallistitem.h"

#include "toolkit/listentry.h"
#include "toolkit/virtuallistwindow.h"

namespace gui {

VirtualListItem::VirtualListItem(VirtualListWindow* list, int orientation, const wxString& name)
    : ListItem(*list, list, orientation, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, name) {}

void VirtualListItem::ShowChange(const ListEntry& entry) {
    ShowEntry(entry);
    Layout();
    Refresh();
}

bool VirtualListItem::CanBeCurrent() const { return entry_ == nullptr || entry_->CanBeCurrent(); }

bool VirtualListItem::CanBeSelected() const { return entry_ == nullptr || entry_->CanBeSelected(); }

bool VirtualListItem::AcceptsFocus() const { return entry_ == nullptr || entry_->AcceptsFocus(); }

bool VirtualListItem::AcceptsFocusFromKeyboard() const { return false; }

}  // namespace gui
