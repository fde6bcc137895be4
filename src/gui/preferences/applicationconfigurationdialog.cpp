/*
 * Lays out the dialog around a working copy of the application and turns the controls back into an
 * application through Current(), which the preview, the OK check and the final acceptance all
 * share. A change to the URI or a finished cell edit refreshes both the preview and the OK state,
 * while a change to the description affects only the OK state. Nothing typed reaches application_
 * until OnOK has accepted it, so leaving the dialog any other way keeps the values it was opened
 * with.
 */
#include "preferences/applicationconfigurationdialog.h"

#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <boost/algorithm/string/replace.hpp>

#include "preferences/buildlaunchuri.h"
#include "preferences/externalapplicationlist.h"
#include "preferences/ezgrid.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

// The values are the grid's column indices, so they must stay within the four columns that
// CreateGrid is given. Test values live only in the grid: Current() does not read that column, so
// they are never part of the edited application.
enum Column { kVariable = 0, kMatch = 1, kReplace = 2, kTestValue = 3 };

wxStaticText* BoldLabel(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->SetFont(label->GetFont().Bold());
    return label;
}

}  // namespace

ApplicationConfigurationDialog::ApplicationConfigurationDialog(
    wxWindow* parent, const mdl::ExternalApplication* application)
    : wxDialog(parent, wxID_ANY, _("Add/Edit configuration"), wxDefaultPosition, wxSize(800, 800),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      application_(application != nullptr ? *application : mdl::ExternalApplication()) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(
        new wxStaticText(this, wxID_ANY, _("Please enter information for the application:")));
    column->AddSpacer(10);
    column->Add(BoldLabel(this, _("Enter a description:")));
    description_ = new wxTextCtrl(this, wxID_ANY, application_.description, wxDefaultPosition,
                                  wxSize(300, -1));
    column->Add(description_);
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    autoLaunch_ = new wxCheckBox(this, wxID_ANY, _("Auto-launch"));
    autoLaunch_->SetValue(application_.autoLaunch);
    showShortcut_ = new wxCheckBox(this, wxID_ANY, _("Show shortcut"));
    showShortcut_->SetValue(application_.showShortcut);
    boxes->Add(autoLaunch_);
    boxes->AddSpacer(15);
    boxes->Add(showShortcut_);
    column->Add(boxes, 0, wxTOP | wxBOTTOM, 5);
    column->Add(BoldLabel(this, _("Enter the launch URI:")));
    uri_ =
        new wxTextCtrl(this, wxID_ANY, application_.launchUri, wxDefaultPosition, wxSize(300, -1));
    column->Add(uri_);
    std::wstring placeholders =
        _("You can use %1%, %2%, %3% and %4% and\nthese values will be exchanged to real values "
          "when receiving a call")
            .ToStdWstring();
    // The variable names go in after translation, so a translated text has to carry only the
    // numbered marks, in whatever order its language needs.
    boost::replace_all(placeholders, L"%1%", mdl::kCallingName);
    boost::replace_all(placeholders, L"%2%", mdl::kCallingNumber);
    boost::replace_all(placeholders, L"%3%", mdl::kMetaText);
    boost::replace_all(placeholders, L"%4%", mdl::kTransferredBy);
    column->Add(new wxStaticText(this, wxID_ANY, placeholders), 0, wxTOP | wxBOTTOM, 5);
    column->Add(BoldLabel(this, _("Regular Expressions:")));
    column->Add(new wxStaticText(
        this, wxID_ANY,
        _("You can apply regular expressions to the variables below. Use the test value "
          "parameter to\ntest the URI. The result is shown in the result window below.")));

    rules_ = new EzGrid(this, wxID_ANY);
    // One row for each rule the application brings. No rows at all is allowed: Current() then
    // returns no rules, and UpdateResult() works with empty test values.
    rules_->CreateGrid(static_cast<int>(application_.expressions.size()), 4);
    rules_->SetRowLabelSize(0);
    rules_->SetSelectionMode(wxGrid::wxGridSelectRows);
    rules_->SetColLabelValue(kVariable, _("Variable"));
    rules_->SetColLabelValue(kMatch, _("Match expression"));
    rules_->SetColLabelValue(kReplace, _("Replace expression"));
    rules_->SetColLabelValue(kTestValue, _("Test value"));
    rules_->SetDefaultCellBackgroundColour(
        Palette::Current().Surface(L"externaldialoggrid-background", *wxWHITE));
    for (std::size_t at = 0; at < application_.expressions.size(); ++at) {
        const int row = static_cast<int>(at);
        const mdl::ExternalApplicationExpression& rule = application_.expressions[at];
        rules_->SetCellValue(row, kVariable, rule.variable);
        // The variable is fixed because the rule's row position also decides which test value it
        // supplies in UpdateResult().
        rules_->SetReadOnly(row, kVariable);
        rules_->SetCellValue(row, kMatch, rule.matchExpression);
        rules_->SetCellValue(row, kReplace, rule.replaceExpression);
        rules_->SetCellAlignment(row, kMatch, wxALIGN_CENTRE, wxALIGN_CENTRE);
        rules_->SetCellAlignment(row, kReplace, wxALIGN_CENTRE, wxALIGN_CENTRE);
    }
    rules_->SetMinSize(wxSize(-1, 90));
    column->Add(rules_, 1, wxEXPAND | wxTOP | wxBOTTOM, 5);
    column->Add(BoldLabel(this, _("Your URI based on the test values:")));
    result_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_READONLY);
    column->Add(result_, 0, wxEXPAND);
    hint_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(hint_, 0, wxTOP, 5);

    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    // The button exists only once the standard sizer has been created, so this lookup has to
    // follow the line above.
    ok_ = static_cast<wxButton*>(FindWindow(wxID_OK));
    ok_->SetDefault();
    column->Add(buttons, 0, wxEXPAND | wxTOP, 10);
    auto* border = new wxBoxSizer(wxVERTICAL);
    border->Add(column, 1, wxEXPAND | wxALL, 10);
    SetSizer(border);
    Layout();

    // The handlers are bound last because they read nearly every control: UpdateOk() needs the
    // grid, the hint and the OK button, and UpdateResult() needs the result box.
    uri_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        UpdateResult();
        UpdateOk();
    });
    description_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
    // This event comes after the new value has been put in the cell, so Current() already sees it.
    // While a cell is still being typed in, the preview and the OK state stay as they were.
    rules_->Bind(wxEVT_GRID_CELL_CHANGED, [this](wxGridEvent& event) {
        UpdateResult();
        UpdateOk();
        event.Skip();
    });
    // The four columns share the width.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skipping lets the dialog lay out its sizers first, and CallAfter delays the column
        // widths until that is done; read directly, the grid's width would still be the old one. A
        // client width of 763 gives four columns of 190, with 3 pixels left over.
        event.Skip();
        CallAfter([this] {
            const int quarter = rules_->GetClientSize().GetWidth() / 4;
            for (int col = 0; col < 4; ++col) rules_->SetColSize(col, quarter);
        });
    });
    // OnOK does not skip the event, so the standard OK handling of wxDialog does not run and the
    // dialog closes with OK only through the EndModal call there.
    ok_->Bind(wxEVT_BUTTON, &ApplicationConfigurationDialog::OnOK, this);
    if (rules_->GetNumberRows() > 0) rules_->SelectRow(0);
    UpdateOk();
    description_->SetFocus();
    CentreOnActiveDisplay(this);
}

// Starts from a copy of application_, so whatever has no control here keeps its value. The rules
// are rebuilt from the grid in row order.
mdl::ExternalApplication ApplicationConfigurationDialog::Current() const {
    mdl::ExternalApplication current = application_;
    current.description = description_->GetValue().ToStdWstring();
    current.launchUri = uri_->GetValue().ToStdWstring();
    current.autoLaunch = autoLaunch_->GetValue();
    current.showShortcut = showShortcut_->GetValue();
    current.expressions.clear();
    for (int row = 0; row < rules_->GetNumberRows(); ++row) {
        current.expressions.push_back({rules_->GetCellValue(row, kVariable).ToStdWstring(),
                                       rules_->GetCellValue(row, kMatch).ToStdWstring(),
                                       rules_->GetCellValue(row, kReplace).ToStdWstring()});
    }
    return current;
}

// Shows what the URI becomes with the test values, using the unsaved state of the controls. An
// empty URI clears the result instead of being reported as an invalid expression.
void ApplicationConfigurationDialog::UpdateResult() {
    if (uri_->IsEmpty()) {
        result_->ChangeValue(wxEmptyString);
        return;
    }
    // A missing row counts as an empty test value: with two rules, rows 2 and 3 both yield an
    // empty string.
    auto testValue = [this](int row) {
        return row < rules_->GetNumberRows() ? rules_->GetCellValue(row, kTestValue).ToStdWstring()
                                             : std::wstring();
    };
    std::wstring uri;
    // Row 1 is passed before row 0, so the arguments do not follow the grid's order. The rows are
    // picked by position and not by the name in the Variable column; reordering the rules would
    // feed the test values to the wrong parameters.
    if (mdl::BuildLaunchUri(uri, Current(), testValue(1), testValue(0), testValue(2),
                            testValue(3))) {
        result_->ChangeValue(uri);
    } else {
        result_->ChangeValue(_("Invalid expression"));
    }
}

// The hint doubles as the verdict: OK is enabled exactly when no hint is shown, so a further check
// only has to set a text. Missing texts are tested first and therefore win over unstorable ones.
void ApplicationConfigurationDialog::UpdateOk() {
    const mdl::ExternalApplication current = Current();
    bool storable =
        mdl::IsStorableText(current.description) && mdl::IsStorableText(current.launchUri);
    // One unstorable expression is enough, and the leading operand keeps the verdict false for the
    // remaining rules. The variable is left out because its cells are read-only.
    for (const mdl::ExternalApplicationExpression& rule : current.expressions) {
        storable = storable && mdl::IsStorableText(rule.matchExpression) &&
                   mdl::IsStorableText(rule.replaceExpression);
    }
    // Texts the stored list cannot hold would be lost on the next start.
    if (current.description.empty() || current.launchUri.empty()) {
        hint_->SetLabel(_("Enter a description and a launch URI."));
    } else if (!storable) {
        hint_->SetLabel(_("The texts may not contain \"|:|:\" or \"||%%\"."));
    } else {
        hint_->SetLabel(wxEmptyString);
    }
    ok_->Enable(hint_->GetLabel().empty());
}

void ApplicationConfigurationDialog::OnOK(wxCommandEvent&) {
    // A cell still being edited counts.
    if (rules_->IsCellEditControlEnabled()) rules_->SaveEditControlValue();
    // The cell just saved may have changed the verdict after the button was clicked. If it holds a
    // text that cannot be stored, the button is now disabled and the dialog stays open with the
    // hint.
    UpdateOk();
    if (!ok_->IsEnabled()) return;
    application_ = Current();
    EndModal(wxID_OK);
}

}  // namespace gui
