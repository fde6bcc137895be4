#pragma once

#include <wx/button.h>

namespace gui {

// A text push button with a class of its own, so editors can tell it from other buttons; it
// behaves exactly like the toolkit's button.
class FocusableButton : public wxButton {
public:
    FocusableButton(wxWindow* parent, wxWindowID id, const wxString& label,
                    const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = 0, const wxValidator& validator = wxDefaultValidator,
                    const wxString& name = wxButtonNameStr);
};

}  // namespace gui
