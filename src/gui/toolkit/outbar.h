#pragma once

#include <wx/scrolwin.h>

class wxBoxSizer;
class wxCommandEvent;
class wxOutBarItem;

// The page bar: a scrolled column, 80 pixels wide, of page items, one of them selected. An
// item's choice command moves the selection to it and goes on to the dialog. A child of the
// page-bar dialog; GUI thread only.
class wxOutBar : public wxScrolledWindow {
public:
    wxOutBar(wxWindow* dialog, wxWindowID id, const wxPoint& position = wxDefaultPosition);

    // Appends `item` (a child of this bar) and selects it.
    void AddItem(wxOutBarItem* item);
    // Selects the item labelled `label`; false when there is none.
    bool SelectItemByLabel(const wxString& label);

    wxOutBarItem* GetSelectedItem() const { return selected_; }
    int GetItemCount() const { return count_; }

private:
    void Select(wxOutBarItem* item);
    void OnItemChosen(wxCommandEvent& event);

    wxBoxSizer* sizer_ = nullptr;
    int count_ = 0;
    wxOutBarItem* selected_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
