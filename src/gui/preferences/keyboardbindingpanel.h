#pragma once

#include <vector>

#include <wx/panel.h>

#include "views/keybinding.h"

class wxButton;
class wxKeyEvent;
class wxListCtrl;
class wxListEvent;

namespace gui {

class AcceleratorHelper;

// The binding editor's content: one row per menu command with its key combination, and the
// buttons to edit one, restore the defaults and close. Every accepted edit reaches the menus at
// once through the helper; "Close" writes the bindings file.
class KeyboardBindingPanel : public wxPanel {
public:
    // `helper` belongs to the main view and outlives the panel.
    KeyboardBindingPanel(wxWindow* parent, AcceleratorHelper& helper);
    ~KeyboardBindingPanel() override = default;

    void FillList();
    // Opens the edit dialog for the selected row; nothing without one.
    void EditSelected();

    wxListCtrl* GetList() const { return list_; }

private:
    void SizeColumns();
    void OnItemSelected(wxListEvent& event);
    void OnEditClicked(wxCommandEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnListKeyDown(wxKeyEvent& event);
    void OnRestoreDefaultsClicked(wxCommandEvent& event);
    void OnCloseClicked(wxCommandEvent& event);

    AcceleratorHelper& helper_;
    std::vector<KeyBinding> entries_;
    wxListCtrl* list_ = nullptr;
    wxButton* edit_ = nullptr;
    long selected_ = -1;
};

}  // namespace gui
