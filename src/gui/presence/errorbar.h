#pragma once

#include <wx/panel.h>

class wxSizer;
class wxStaticText;

namespace gui {

// The failure banner across the top of the presence dialogs: the fail image and a text on the
// skin's fail colours, with a line below it. Hidden until Show is called with a text; `Extra`
// holds a control the dialog adds at its right edge. GUI thread only.
class ErrorBar : public wxPanel {
public:
    // Adds itself and its line to `sizer`.
    ErrorBar(wxWindow* parent, wxSizer* sizer);

    void ShowText(const wxString& text);
    void HideBar();
    wxString GetText() const;
    bool IsShownBar() const;
    // Where a dialog puts a button at the right edge of the bar.
    wxSizer* Extra() const { return extra_; }

private:
    wxStaticText* text_;
    wxWindow* line_;
    wxSizer* extra_;
};

}  // namespace gui
