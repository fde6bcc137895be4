#pragma once

#include <wx/dialog.h>

namespace mdl {
class IExternalApplicationHelper;
}

namespace gui {

class ExternalApplicationPanel;

// "Edit external applications": the list the Advanced page opens modally. Every change is saved
// as it is made, so Cancel undoes nothing. Built, shown modally and destroyed by its caller.
class ExternalApplicationFrame : public wxDialog {
public:
    // `launcher` outlives the dialog.
    ExternalApplicationFrame(wxWindow* parent, mdl::IExternalApplicationHelper& launcher);
    ~ExternalApplicationFrame() override = default;

    ExternalApplicationPanel* GetPanel() const { return panel_; }

private:
    ExternalApplicationPanel* panel_ = nullptr;
};

}  // namespace gui
