#include "toolkit/panelex.h"

wxBEGIN_EVENT_TABLE(wxPanelEx, wxPanel)
wxEND_EVENT_TABLE()

wxPanelEx::wxPanelEx(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                     long style, const wxString& name)
    : wxPanel(parent, id, position, size, style, name) {}

wxPanelEx::~wxPanelEx() = default;
