/*
 * Wraps a KeyboardBindingPanel in a captioned dialog that fits itself to the panel, centres on the
 * active display and closes on Escape.
 */
#include "preferences/keyboardbindingframe.h"

#include <wx/sizer.h>

#include "preferences/keyboardbindingpanel.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/closeonescape.h"

namespace gui {

KeyboardBindingFrame::KeyboardBindingFrame(wxWindow* parent, AcceleratorHelper& helper)
    : wxDialog(parent, wxID_ANY, _("Edit keyboard bindings"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    panel_ = new KeyboardBindingPanel(this, helper);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(panel_, 1, wxEXPAND);
    column->AddSpacer(15);
    SetSizerAndFit(column);
    // Centring follows the fit because it depends on the final size.
    CentreOnActiveDisplay(this);
    CloseOnEscape(*this);
}

}  // namespace gui
