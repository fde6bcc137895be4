/*
 * Shows the stored e-mail application as a preselected choice and writes the selection back at OK.
 * The setting holds the entry's translated text, not its index, so reading it back means searching
 * the current entries. The default is only displayed; it reaches the settings when the user
 * presses OK.
 */
#include "preferences/emailsettingsdialogpanel.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "preferences/emailclients.h"
#include "toolkit/accessibility.h"

namespace gui {

EmailSettingsDialogPanel::EmailSettingsDialogPanel(wxWindow* parent,
                                                   mdl::ISettingsManager& settings)
    : wxPanel(parent, wxID_ANY), settings_(settings) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    question_ = new wxStaticText(this, wxID_ANY, _("Please select your email application"));
    column->Add(question_, 0, wxLEFT | wxTOP, 20);
    column->AddSpacer(15);
    const wxArrayString entries = EmailClientEntries();
    choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(200, -1), entries);
    // Only a missing key takes the default: a stored empty text selects nothing.
    const std::wstring stored =
        settings_.GetString(L"/general/e-mail-client", entries[0].ToStdWstring());
    // A stored text that matches no entry gives wxNOT_FOUND, which leaves the choice without a
    // selection.
    choice_->SetSelection(FindEmailClient(entries, stored));
    LabelAccessible(*question_, *choice_);
    column->Add(choice_, 0, wxLEFT, 20);
    column->AddSpacer(15);
    hint_ = new wxStaticText(
        this, wxID_ANY,
        _("You can always go to Settings -> Advanced to change your email application settings"));
    column->Add(hint_, 0, wxLEFT, 20);
    column->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    ok->Bind(wxEVT_BUTTON, &EmailSettingsDialogPanel::OnOK, this);
    column->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 20);
    SetSizer(column);
}

// The caller takes the two 20-pixel side margins off first: a client width of 400 becomes 360.
// Wrapping changes the height of the texts, hence the new layout.
void EmailSettingsDialogPanel::WrapTexts(int width) {
    question_->Wrap(width);
    hint_->Wrap(width);
    Layout();
}

// The event is not skipped, so the toolkit's own OK handling does not run; closing goes through
// the dialog's close handler instead. Without a selection an empty text is stored.
void EmailSettingsDialogPanel::OnOK(wxCommandEvent&) {
    mdl::SettingsChangeSet changes(settings_, 1);
    const int selected = choice_->GetSelection();
    changes.SetString(L"/general/e-mail-client", selected == wxNOT_FOUND
                                                     ? std::wstring()
                                                     : choice_->GetString(selected).ToStdWstring());
    // The dialog, also when a small screen put this panel in a scrolled area of it.
    wxGetTopLevelParent(this)->Close(false);
}

}  // namespace gui
