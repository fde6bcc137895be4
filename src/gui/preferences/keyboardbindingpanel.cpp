/*
 * Edits a working copy of the helper's bindings, entries_, and shows it with one list row per
 * element in the same order, so selected_ is both a row number and an index. An accepted edit goes
 * into entries_, then into the row, and then to the helper through Apply. Restoring the defaults
 * runs the other way: the helper changes first and its entries are copied back. OnCloseClicked
 * asks the helper to save.
 */
#include "preferences/keyboardbindingpanel.h"

#include <algorithm>
#include <string>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <boost/exception/diagnostic_information.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "preferences/editbindingdialog.h"
#include "preferences/keybindingtext.h"
#include "toolkit/messagedialog.h"
#include "views/acceleratorhelper.h"
#include "views/acceleratorhelperexception.h"

namespace gui {

namespace {

orlisk::LogChannel g_bindingChannel(L"unknown");

std::wstring KeyText(const KeyBinding& binding) {
    std::wstring text;
    // The result can be ignored because a refused chord leaves the text empty, which shows as a
    // blank cell.
    GetKeyBindingText(binding, text);
    return text;
}

}  // namespace

KeyboardBindingPanel::KeyboardBindingPanel(wxWindow* parent, AcceleratorHelper& helper)
    : wxPanel(parent), helper_(helper), entries_(helper.GetEntries()) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, _("Please select a keyboard binding:")));
    list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(300, 200),
                           wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
    list_->AppendColumn(wxEmptyString);
    list_->AppendColumn(wxEmptyString);
    SizeColumns();
    column->Add(list_, 1, wxEXPAND | wxTOP | wxBOTTOM, 5);

    auto* close = new wxButton(this, wxID_CLOSE, _("Close"));
    close->SetToolTip(_("Close this dialog."));
    auto* restore = new wxButton(this, wxID_ANY, _("Restore Default Bindings"));
    restore->SetToolTip(_("Restore the keyboard bindings to the defaults."));
    edit_ = new wxButton(this, wxID_ANY, _("Edit"));
    edit_->SetToolTip(_("Edit the selected keyboard binding."));
    // Edit stays disabled until a row is selected; FillList disables it again whenever the rows
    // are replaced.
    edit_->Enable(false);
    restore->MoveAfterInTabOrder(close);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(restore);
    buttons->AddSpacer(15);
    buttons->Add(edit_);
    buttons->AddSpacer(10);
    buttons->Add(close);
    column->Add(buttons, 0, wxALIGN_RIGHT);

    auto* border = new wxBoxSizer(wxVERTICAL);
    border->Add(column, 1, wxEXPAND | wxALL, 10);
    SetSizerAndFit(border);

    // The layout may widen the list past its initial size; the columns keep their shares.
    list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        SizeColumns();
        event.Skip();
    });
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, &KeyboardBindingPanel::OnItemSelected, this);
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &KeyboardBindingPanel::OnItemActivated, this);
    list_->Bind(wxEVT_KEY_DOWN, &KeyboardBindingPanel::OnListKeyDown, this);
    edit_->Bind(wxEVT_BUTTON, &KeyboardBindingPanel::OnEditClicked, this);
    restore->Bind(wxEVT_BUTTON, &KeyboardBindingPanel::OnRestoreDefaultsClicked, this);
    close->Bind(wxEVT_BUTTON, &KeyboardBindingPanel::OnCloseClicked, this);
    FillList();
}

// Rebuilds the rows from entries_, not from the helper, so entries_ must be up to date before the
// call. The selection is forgotten, since the row it pointed to is gone.
void KeyboardBindingPanel::FillList() {
    list_->DeleteAllItems();
    edit_->Enable(false);
    selected_ = -1;
    list_->SetFocus();
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        const long item = list_->InsertItem(static_cast<long>(row), entries_[row].label);
        list_->SetItem(item, 1, KeyText(entries_[row]));
    }
    SizeColumns();
}

void KeyboardBindingPanel::SizeColumns() {
    // The keys keep their share of the width but never cut a key's text; the commands take what
    // is left beside room for a scroll bar.
    constexpr int kCellPadding = 16;
    const int width = list_->GetClientSize().GetWidth();
    // A client width of 300 gives the keys 72 and the commands 282 - 72 = 210, leaving 18 free. If
    // the longest key text is 100 wide, the keys get 116 and the commands 166.
    int keys = static_cast<int>(width * 0.24);
    for (const KeyBinding& entry : entries_)
        keys = std::max(keys, list_->GetTextExtent(KeyText(entry)).GetWidth() + kCellPadding);
    list_->SetColumnWidth(1, keys);
    // A very long key text in a narrow list could make the difference negative, and wxListCtrl
    // gives negative widths such as -1 a special meaning, so it stops at 0.
    list_->SetColumnWidth(0, std::max(static_cast<int>(width * 0.94) - keys, 0));
}

void KeyboardBindingPanel::EditSelected() {
    // Besides the button, a double-click or Return can lead here, so the selection is checked
    // rather than assumed; -1 means none.
    if (selected_ < 0 || selected_ >= static_cast<long>(entries_.size())) return;
    EditBindingDialog dialog(this, helper_, entries_[static_cast<std::size_t>(selected_)]);
    if (dialog.ShowModal() != wxID_OK) return;
    KeyBinding& entry = entries_[static_cast<std::size_t>(selected_)];
    // The whole binding is replaced by the dialog's result, but just the key column is redrawn;
    // the label in column 0 stays as it was.
    entry = dialog.GetBinding();
    list_->SetItem(selected_, 1, KeyText(entry));
    // The new key text may be wider than the ones before it, so the column shares are worked out
    // again.
    SizeColumns();
    list_->SetFocus();
    // The helper receives the complete list, not just the changed entry.
    helper_.Apply(entries_);
}

void KeyboardBindingPanel::OnItemSelected(wxListEvent& event) {
    // Rows are inserted in the order of entries_ and not sorted, so the row number can be used as
    // an index.
    selected_ = event.GetIndex();
    edit_->Enable(true);
}

void KeyboardBindingPanel::OnEditClicked(wxCommandEvent&) { EditSelected(); }

void KeyboardBindingPanel::OnItemActivated(wxListEvent&) { EditSelected(); }

void KeyboardBindingPanel::OnListKeyDown(wxKeyEvent& event) {
    // Plain Return opens the editor and is not skipped, so the list does not handle the same key
    // press as well. Other keys, and Return with a modifier, go on to the list.
    if (event.GetKeyCode() == WXK_RETURN && event.GetModifiers() == wxMOD_NONE) {
        EditSelected();
        return;
    }
    event.Skip();
}

void KeyboardBindingPanel::OnRestoreDefaultsClicked(wxCommandEvent&) {
    wxGenericMessageDialog question(
        this, _("Are you sure you want to restore the default key bindings?"),
        _("Restore default bindings"), wxOK | wxCANCEL | wxICON_QUESTION | wxCENTRE);
    question.SetExtendedMessage(_("You cannot undo this operation."));
    question.SetOKCancelLabels(_("Restore Default Bindings"), _("Cancel"));
    if (question.ShowModal() != wxID_OK) return;
    helper_.ApplyDefaults();
    // The helper now holds the defaults. The working copy has to be fetched before FillList, or
    // the old bindings would be shown and the next edit would apply them again.
    entries_ = helper_.GetEntries();
    FillList();
}

void KeyboardBindingPanel::OnCloseClicked(wxCommandEvent&) {
    wxWindow* editor = wxGetTopLevelParent(this);
    // Closing the modally shown editor ends its modal loop but does not delete it, so the panel
    // and helper_ can still be used below.
    editor->Close();
    try {
        helper_.Save();
    } catch (const AcceleratorHelperException& error) {
        ORLISK_LOG(g_bindingChannel, orlisk::sev::error)
            << L"KeyboardBindingPanel::OnCloseClicked, Caught exception: "
            << orlisk::Utf8ToWideString(boost::diagnostic_information(error));
        // Over the editor's owner: the editor itself goes away now.
        new MessageDialog(editor->GetParent(), _("Can't save keyboard bindings"), _("Error saving"),
                          wxOK, wxART_WARNING);
    }
}

}  // namespace gui
