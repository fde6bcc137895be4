#pragma once

#include <wx/dialog.h>

#include "calls/externalapplication.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

namespace gui {

class EzGrid;

// "Add/Edit configuration": edits one external application, its rules and shows the URI that
// test values would open. OK only while the texts can be stored. Built, shown modally and
// destroyed by its caller.
class ApplicationConfigurationDialog : public wxDialog {
public:
    // Edits a copy of `application`, or of a new one when it is null.
    ApplicationConfigurationDialog(wxWindow* parent, const mdl::ExternalApplication* application);
    ~ApplicationConfigurationDialog() override = default;

    // The edited application; meaningful after the dialog ended with OK.
    mdl::ExternalApplication GetApplication() const { return application_; }

    wxTextCtrl* GetDescription() const { return description_; }
    wxTextCtrl* GetUri() const { return uri_; }
    EzGrid* GetRules() const { return rules_; }
    wxTextCtrl* GetResult() const { return result_; }
    wxStaticText* GetHint() const { return hint_; }

private:
    mdl::ExternalApplication Current() const;
    void UpdateResult();
    void UpdateOk();
    void OnOK(wxCommandEvent& event);

    mdl::ExternalApplication application_;
    wxTextCtrl* description_ = nullptr;
    wxTextCtrl* uri_ = nullptr;
    wxCheckBox* autoLaunch_ = nullptr;
    wxCheckBox* showShortcut_ = nullptr;
    EzGrid* rules_ = nullptr;
    wxTextCtrl* result_ = nullptr;
    wxStaticText* hint_ = nullptr;
    wxButton* ok_ = nullptr;
};

}  // namespace gui
