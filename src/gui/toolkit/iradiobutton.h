#pragma once

#include <wx/panel.h>

namespace gui {

// A radio button as the option pages and rows create it: a panel hiding the control it wraps,
// which re-sends the control's selection as a radio-button-selected event with the panel's own
// id. Each one is a group of its own: owners clear the others themselves. GUI thread only.
class IRadioButton : public wxPanel {
public:
    // The label, position, size and style are not used: the inner button has no label.
    static IRadioButton* Create(wxWindow* parent, wxWindowID id, const wxString& label,
                                const wxPoint& position = wxDefaultPosition,
                                const wxSize& size = wxDefaultSize, long style = 0);

    virtual void SetValue(bool selected) = 0;
    virtual bool GetValue() const = 0;

protected:
    IRadioButton(wxWindow* parent, wxWindowID id);
};

}  // namespace gui
