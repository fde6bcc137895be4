/*
 * Lays out the rows of an editable number list in the base list's main sizer and moves the
 * preferred mark between them. The base list holds the items; the methods that deal with the mark
 * cast them to the number row type first.
 */
#include "contacts/personalcontactnumberlistwindow.h"

#include <wx/sizer.h>

#include "contacts/personalcontactnumberlistitem.h"

namespace gui {

PersonalContactNumberListWindow::PersonalContactNumberListWindow(wxWindow* parent, wxWindowID id,
                                                                 const wxPoint& position,
                                                                 const wxSize& size, long style,
                                                                 const wxString& name)
    : ListWindow(parent, id, position, size, style | wxVSCROLL | wxHSCROLL | wxTAB_TRAVERSAL,
                 name) {
    SetBackgroundColour(parent->GetBackgroundColour());
}

void PersonalContactNumberListWindow::AddItemToSizer(ListItem* item) {
    GetMainSizer()->Add(item, 0, wxEXPAND, 0);
}

void PersonalContactNumberListWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
}

void PersonalContactNumberListWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
}

// A null `keep` clears the mark on every number row; items of another type are skipped.
void PersonalContactNumberListWindow::ClearPreferredExcept(PersonalContactNumberListItem* keep) {
    for (ListItem* item : GetItems()) {
        auto* row = dynamic_cast<PersonalContactNumberListItem*>(item);
        if (row != nullptr && row != keep) row->SetPreferred(false);
    }
}

void PersonalContactNumberListWindow::RemoveNumberRow(PersonalContactNumberListItem* row) {
    // Must be read before RemoveItem, which destroys the row.
    const bool wasPreferred = row->IsPreferred();
    RemoveItem(row);
    // front() needs a list that is not empty. With rows A, B, C and B preferred, removing B marks
    // A.
    if (!wasPreferred || GetItems().empty()) return;
    if (auto* first = dynamic_cast<PersonalContactNumberListItem*>(GetItems().front()))
        first->SetPreferred(true);
}

}  // namespace gui
