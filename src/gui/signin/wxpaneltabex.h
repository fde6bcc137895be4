#pragma once

#include <wx/panel.h>

class wxStaticBitmap;

namespace gui {

// The holder of a row's status icon in the sign-in pages: the icon shows and hides as a unit
// while its place in the row stays reserved. Has an event table of its own and no entries, so
// that nothing of the row's handling reaches it. A child window; GUI thread only.
class wxPanelTabEx : public wxPanel {
public:
    wxPanelTabEx(wxWindow* parent, const wxBitmap& bitmap);
    ~wxPanelTabEx() override;

    void SetBitmap(const wxBitmap& bitmap);

private:
    wxStaticBitmap* image_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
