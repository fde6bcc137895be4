#include "toolkit/focusablebutton.h"

namespace gui {

FocusableButton::FocusableButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                 const wxPoint& position, const wxSize& size, long style,
                                 const wxValidator& validator, const wxString& name)
    : wxButton(parent, id, label, position, size, style, validator, name) {}

}  // namespace gui
