#pragma once

#include "toolkit/pairedtextctrlbase.h"

// The label half of a paired field ("mobile"): rounded on the left, its text right-aligned after
// three spaces, a hand cursor, and, while clickable, highlighting with its partner under the
// pointer and a click reported by signal. A left click never places a caret or takes focus.
class wxPairedTextCtrlHeader : public wxPairedTextCtrlBase {
public:
    wxPairedTextCtrlHeader(wxWindow* parent, wxWindowID id, const wxString& text,
                           const wxPoint& position = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize, long style = 0,
                           const wxString& name = wxControlNameStr);

    boost::signals2::connection ConnectClicked(const std::function<void()>& slot);
    void SetClickable(bool clickable) { clickable_ = clickable; }

    bool AcceptsFocus() const override { return false; }

private:
    void OnMouse(wxMouseEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);

    bool clickable_ = true;

    wxDECLARE_EVENT_TABLE();
};
