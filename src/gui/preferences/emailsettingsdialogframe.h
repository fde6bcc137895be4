#pragma once

#include <wx/dialog.h>

namespace mdl {
class ISettingsManager;
}

namespace gui {

class EmailSettingsDialogPanel;

// Asks once which e-mail application the contact list writes for, and stores the answer under
// "/general/e-mail-client" at OK; the close box and Escape store nothing. Built by its caller,
// shown modally and destroyed by the caller; the settings store must outlive it. GUI thread.
class EmailSettingsDialogFrame : public wxDialog {
public:
    EmailSettingsDialogFrame(wxWindow* parent, mdl::ISettingsManager& settings);

    EmailSettingsDialogPanel* GetPanel() const { return panel_; }

private:
    EmailSettingsDialogPanel* panel_;
};

}  // namespace gui
