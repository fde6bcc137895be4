#pragma once

#include <wx/statbox.h>

namespace gui {

// A label-less group box framed by a light-grey rounded rectangle instead of the platform's
// group-box frame, reserving 3 pixels on every side for the static box sizer it frames. The
// frame is drawn on top of GTK's frame widget, whose own border is switched off.
class BorderBox : public wxStaticBox {
public:
    BorderBox(wxWindow* parent, wxWindowID id);

    // The box never shows a label.
    void SetLabel(const wxString& label) override;
    void AddChild(wxWindowBase* child) override;
    void GetBordersForSizer(int* borderTop, int* borderOther) const override;
};

}  // namespace gui
