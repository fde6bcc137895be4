#pragma once

#include <wx/panel.h>

class wxChoice;
class wxCommandEvent;
class wxStaticText;

namespace mdl {
class ISettingsManager;
}

namespace gui {

// The content of the e-mail application question: the texts, the choice and OK, which stores
// the choice and closes the dialog. A child of the dialog; GUI thread.
class EmailSettingsDialogPanel : public wxPanel {
public:
    EmailSettingsDialogPanel(wxWindow* parent, mdl::ISettingsManager& settings);

    // Wraps both texts to `width` pixels.
    void WrapTexts(int width);
    wxChoice* GetChoice() const { return choice_; }

private:
    void OnOK(wxCommandEvent& event);

    mdl::ISettingsManager& settings_;
    wxStaticText* question_ = nullptr;
    wxStaticText* hint_ = nullptr;
    wxChoice* choice_ = nullptr;
};

}  // namespace gui
