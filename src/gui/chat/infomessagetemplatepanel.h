#pragma once

#include <wx/panel.h>

class wxButton;
class wxCommandEvent;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;

namespace mdl {
class ISettingsManager;
}

namespace gui {

// The content of the template editor: three introductory texts, a notebook with the "Email"
// page (subject and message) and the "SMS" page, and "Use default", OK and Cancel. OK stores
// the three templates and the page shown; "Use default" refills the shown page's fields only.
// A child of the dialog; GUI thread.
class InfoMessageTemplatePanel : public wxPanel {
public:
    InfoMessageTemplatePanel(wxWindow* parent, mdl::ISettingsManager& settings);

    // Wraps the three introductory texts to `width` pixels.
    void WrapTexts(int width);

    wxNotebook* GetNotebook() const { return notebook_; }
    wxTextCtrl* GetSubject() const { return subject_; }
    wxTextCtrl* GetEmailMessage() const { return emailMessage_; }
    wxTextCtrl* GetSmsMessage() const { return smsMessage_; }
    wxButton* GetOkButton() const { return ok_; }

private:
    void OnUseDefault(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    mdl::ISettingsManager& settings_;
    wxNotebook* notebook_ = nullptr;
    wxTextCtrl* subject_ = nullptr;
    wxTextCtrl* emailMessage_ = nullptr;
    wxTextCtrl* smsMessage_ = nullptr;
    wxButton* ok_ = nullptr;
    wxStaticText* intro_[3] = {};
};

}  // namespace gui
