#pragma once

#include <wx/panel.h>

// A panel that remembers its default child: the child that Enter activates while the panel has
// the keyboard focus (list rows keep their default button here). A child window; GUI thread only.
class wxPanelEx : public wxPanel {
public:
    wxPanelEx(wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL, const wxString& name = wxPanelNameStr);
    ~wxPanelEx() override;

protected:
    wxWindow* defaultChild_ = nullptr;  // not owned

private:
    wxDECLARE_EVENT_TABLE();
};
