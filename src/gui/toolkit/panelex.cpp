#include "toolkit/panelex.h"

// clang-format off
wxBEGIN_EVENT_TABLE(wxPanelEx, wxPanel)
wxEND_EVENT_TABLE()
    // clang-format on

    wxPanelEx::wxPanelEx(wxWindow* parent, wxWindowID id, const wxPoint& position,
                         const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, position, size, style, name) {}

wxPanelEx::~wxPanelEx() = default;
