#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include "views/keybinding.h"

class wxButton;
class wxKeyEvent;
class wxTextCtrl;

namespace gui {

class AcceleratorHelper;

// Captures the new key combination of one menu command: the keys pressed in its field become the
// binding, shown as text; OK only for a combination the menus accept and no other command uses.
// Built, shown modally and destroyed by its caller.
class EditBindingDialog : public wxDialog {
public:
    EditBindingDialog(wxWindow* parent, const AcceleratorHelper& helper, const KeyBinding& binding);
    ~EditBindingDialog() override = default;

    // The captured binding; meaningful after the dialog ended with OK.
    KeyBinding GetBinding() const { return binding_; }

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnTextChanged(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void UpdateDisplay();

    const AcceleratorHelper& helper_;
    KeyBinding binding_;
    const KeyBinding original_;
    wxString shown_;
    bool valid_ = false;
    wxTextCtrl* field_ = nullptr;
    wxButton* ok_ = nullptr;
    wxWindow* warning_ = nullptr;
    wxWindow* placeholder_ = nullptr;
};

}  // namespace gui
