#pragma once

#include "toolkit/listwindow.h"

namespace gui {

class PersonalContactNumberListItem;

// The numbers of a personal contact being edited, one row each in the order they were added,
// each as wide as the list. It keeps the preferred mark on one row at most: selecting one row's
// mark clears the others', and removing the preferred row passes the mark to the first row left.
// A child window of the contact editor; GUI thread only.
class PersonalContactNumberListWindow : public ListWindow {
public:
    PersonalContactNumberListWindow(wxWindow* parent, wxWindowID id = wxID_ANY,
                                    const wxPoint& position = wxDefaultPosition,
                                    const wxSize& size = wxDefaultSize, long style = 0,
                                    const wxString& name = "PersonalContactNumberListWindow");

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;

    // Every row but `keep` loses its preferred mark.
    void ClearPreferredExcept(PersonalContactNumberListItem* keep);
    // Removes and destroys `row`; when it was the preferred one, the first row left takes the
    // mark.
    void RemoveNumberRow(PersonalContactNumberListItem* row);
};

}  // namespace gui
