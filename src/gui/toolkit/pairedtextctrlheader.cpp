#include "toolkit/pairedtextctrlheader.h"

#include "toolkit/guiservices.h"
#include "toolkit/pairedtextctrlsignals.h"
#include "toolkit/palette.h"

wxBEGIN_EVENT_TABLE(wxPairedTextCtrlHeader, wxPairedTextCtrlBase)
    EVT_ENTER_WINDOW(wxPairedTextCtrlHeader::OnMouse)
    EVT_LEAVE_WINDOW(wxPairedTextCtrlHeader::OnMouse)
    EVT_LEFT_DOWN(wxPairedTextCtrlHeader::OnMouse)
    EVT_SET_CURSOR(wxPairedTextCtrlHeader::OnSetCursor)
wxEND_EVENT_TABLE()

wxPairedTextCtrlHeader::wxPairedTextCtrlHeader(wxWindow* parent, wxWindowID id,
                                               const wxString& text, const wxPoint& position,
                                               const wxSize& size, long style, const wxString& name)
    : wxPairedTextCtrlBase(parent, id, "   " + text, position, size, style, name) {
    SetHoverBackgroundColour(
        gui::Palette::Current().Surface(L"paired-text-header-hover-bg", wxColour(176, 176, 176)));
    SetHoverForegroundColour(
        gui::GetAppColour(L"paired-text-header-hover-fg", wxColour(255, 255, 255)));
    SetRoundedSide(kRoundLeft);
}

boost::signals2::connection wxPairedTextCtrlHeader::ConnectClicked(
    const std::function<void()>& slot) {
    return GetSignals().clicked.connect(slot);
}

void wxPairedTextCtrlHeader::OnMouse(wxMouseEvent& event) {
    if (event.Entering()) {
        if (clickable_) GetSignals().highlight();
        event.Skip();
    } else if (event.Leaving()) {
        if (clickable_) GetSignals().normal();
        event.Skip();
    } else if (clickable_) {
        GetSignals().clicked();
        GetSignals().normal();
    }
}

void wxPairedTextCtrlHeader::OnSetCursor(wxSetCursorEvent& event) {
    event.SetCursor(wxCursor(wxCURSOR_HAND));
}
