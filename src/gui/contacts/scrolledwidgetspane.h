#pragma once

#include <wx/scrolwin.h>

class wxBoxSizer;

namespace gui {

// A scrolled panel whose vertical sizer takes rows of controls, such as a contact's details.
// A child window; GUI thread only.
class ScrolledWidgetsPane : public wxScrolled<wxPanel> {
public:
    ScrolledWidgetsPane(wxWindow* parent, wxWindowID id);

    wxBoxSizer* GetRowSizer() const { return sizer_; }

private:
    wxBoxSizer* sizer_;
};

}  // namespace gui
