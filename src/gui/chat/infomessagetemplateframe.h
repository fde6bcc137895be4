#pragma once

#include <wx/dialog.h>

namespace mdl {
class ISettingsManager;
}

namespace gui {

class InfoMessageTemplatePanel;

// The editor of the call-information templates: the e-mail subject and message and the SMS
// text, read from the settings store when built and stored at OK; Cancel, the close box and
// Escape store nothing. Built by its caller, shown modally and destroyed by the caller; the
// settings store must outlive it. GUI thread.
class InfoMessageTemplateFrame : public wxDialog {
public:
    InfoMessageTemplateFrame(wxWindow* parent, mdl::ISettingsManager& settings);

    InfoMessageTemplatePanel* GetPanel() const { return panel_; }

private:
    InfoMessageTemplatePanel* panel_;
};

}  // namespace gui
