#pragma once

#include <wx/panel.h>

namespace gui {

// A check box as the option pages and rows create it: a panel hiding the control it wraps, which
// re-sends the control's click as a check-box-clicked event with the panel's own id (the event
// carries no tick state; the receiver asks GetValue). A child window; GUI thread only.
class ICheckBox : public wxPanel {
public:
    static ICheckBox* Create(wxWindow* parent, wxWindowID id, const wxString& label);

    virtual void SetValue(bool checked) = 0;
    virtual bool GetValue() const = 0;
    virtual bool IsChecked() const = 0;
    // The wrapped control, which screen readers read (and a label names).
    virtual wxWindow& GetControl() = 0;

protected:
    ICheckBox(wxWindow* parent, wxWindowID id);
};

}  // namespace gui
