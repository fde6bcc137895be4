/*
 * Turns raw key events in a text field into a key binding and decides whether OK may accept it.
 * Key-down changes the working copy of the binding, key-up can still correct its modifiers, and
 * both then call UpdateDisplay, which alone derives the text, the OK state and the warning. The
 * field is only a display: its text is put back after any edit that did not come from a captured
 * key. The binding passed in is kept unchanged for comparison.
 */
#include "preferences/editbindingdialog.h"

#include <string>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "preferences/keybindingtext.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "views/acceleratorhelper.h"

namespace gui {

namespace {

// The modifier bits of a key event as the bindings count them: 1 Alt, 2 Ctrl, 4 Shift, 8 Meta.
int Modifiers(const wxKeyEvent& event) {
    int modifiers = 0;
    if (event.AltDown()) modifiers |= 1;
    // On macOS ControlDown reports the Command key, so the raw query is what finds the real Ctrl
    // key there; Command arrives through MetaDown.
    if (event.RawControlDown()) modifiers |= 2;
    if (event.ShiftDown()) modifiers |= 4;
    if (event.MetaDown()) modifiers |= 8;
    return modifiers;
}

// Without GUI services or a loader the result is an empty bitmap, so the dialog can still be built
// and the warning shows its text alone.
wxBitmap WarningImage() {
    IGuiServices* services = GetGuiServices();
    IResourceLoader2* loader = services != nullptr ? services->GetResourceLoader() : nullptr;
    return loader != nullptr ? loader->GetBitmap(L"ziruder_exclamation.png", wxBITMAP_TYPE_PNG)
                             : wxBitmap();
}

}  // namespace

EditBindingDialog::EditBindingDialog(wxWindow* parent, const AcceleratorHelper& helper,
                                     const KeyBinding& binding)
    : wxDialog(parent, wxID_ANY, _("Edit key binding"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      helper_(helper),
      binding_(binding),
      original_(binding) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, _("Please enter key binding for:")));
    column->AddSpacer(10);
    column->Add(new wxStaticText(this, wxID_ANY, L"\"" + binding.label + L"\""));
    column->AddSpacer(15);
    field_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    column->Add(field_, 0, wxEXPAND);
    column->AddSpacer(8);

    warning_ = new wxPanel(this);
    auto* warningRow = new wxBoxSizer(wxHORIZONTAL);
    warningRow->Add(new wxStaticBitmap(warning_, wxID_ANY, WarningImage()), 0,
                    wxALIGN_CENTER_VERTICAL);
    warningRow->AddSpacer(5);
    warningRow->Add(new wxStaticText(warning_, wxID_ANY, _("The key binding already exists.")), 0,
                    wxALIGN_CENTER_VERTICAL);
    warning_->SetSizerAndFit(warningRow);
    warning_->Hide();
    // Stands in for the hidden warning so the dialog keeps its size when it shows.
    placeholder_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, warning_->GetBestSize());
    // A panel without children has no size of its own to claim from the sizer; the minimum size
    // makes it hold exactly the warning's space.
    placeholder_->SetMinSize(warning_->GetBestSize());
    column->Add(warning_, 0, wxEXPAND);
    column->Add(placeholder_, 0, wxEXPAND);
    column->AddSpacer(8);

    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    // The button sizer created its buttons as children of this dialog, so the lookup by id works
    // only after that call.
    ok_ = static_cast<wxButton*>(FindWindow(wxID_OK));
    ok_->SetDefault();
    // The field starts empty and the old binding is not shown; OK waits for the first captured key
    // that gives a valid binding.
    ok_->Enable(false);
    column->Add(buttons, 0, wxEXPAND);

    auto* border = new wxBoxSizer(wxVERTICAL);
    border->Add(column, 1, wxEXPAND | wxALL, 10);
    SetSizerAndFit(border);

    field_->Bind(wxEVT_KEY_DOWN, &EditBindingDialog::OnKeyDown, this);
    field_->Bind(wxEVT_KEY_UP, &EditBindingDialog::OnKeyUp, this);
    field_->Bind(wxEVT_TEXT, &EditBindingDialog::OnTextChanged, this);
    ok_->Bind(wxEVT_BUTTON, &EditBindingDialog::OnOK, this);
    field_->SetFocus();
    CentreOnActiveDisplay(this);
}

// Captured keys are not skipped, so the text control never edits its text with them. Ctrl+Shift+K,
// for example, gives flags 2 + 4 = 6 and the key code of K. Backspace or Delete without a modifier
// clears the binding instead of becoming one.
void EditBindingDialog::OnKeyDown(wxKeyEvent& event) {
    const int modifiers = Modifiers(event);
    const int key = event.GetKeyCode();
    if ((key == WXK_BACK || key == WXK_DELETE) && modifiers == 0) {
        binding_.flags = 0;
        binding_.keyCode = 0;
        UpdateDisplay();
        return;
    }
    // Plain Tab and Shift+Tab move the focus; plain Return presses the default button.
    const bool passOn = (key == WXK_TAB && (modifiers == 0 || (modifiers & 4))) ||
                        (key == WXK_RETURN && modifiers == 0);
    if (passOn) {
        event.Skip();
        return;
    }
    binding_.flags = modifiers;
    binding_.keyCode = key;
    UpdateDisplay();
}

// While the combination is not yet valid, letting go of a modifier takes it out of the flags. Once
// it is valid the flags stay, or releasing the keys would take the finished binding apart.
void EditBindingDialog::OnKeyUp(wxKeyEvent& event) {
    if (!valid_) {
        binding_.flags = Modifiers(event);
        UpdateDisplay();
    }
    event.Skip();
}

void EditBindingDialog::OnTextChanged(wxCommandEvent&) {
    // Only captured keys change the field, never typing or pasting.
    field_->ChangeValue(shown_);
    field_->SetInsertionPointEnd();
}

void EditBindingDialog::OnOK(wxCommandEvent&) {
    if (ok_->IsEnabled()) EndModal(wxID_OK);
}

// Must run after each change to the binding. OK first follows validity, and the conflict check can
// then only switch it off. A binding equal to the original is not looked up, so entering the
// command's present combination again raises no warning.
void EditBindingDialog::UpdateDisplay() {
    std::wstring text;
    valid_ = GetKeyBindingText(binding_, text);
    ok_->Enable(valid_);
    shown_ = text;
    field_->ChangeValue(shown_);
    field_->SetInsertionPointEnd();

    const bool changed = binding_.flags != original_.flags ||
                         binding_.keyCode != original_.keyCode ||
                         binding_.commandId != original_.commandId;
    const bool taken = changed && helper_.IsKeyBound(binding_);
    if (taken) ok_->Enable(false);
    warning_->Show(taken);
    placeholder_->Show(!taken);
    // Hidden windows take no room in a sizer, so swapping the two panels needs a new layout.
    Layout();
}

}  // namespace gui
