#pragma once

#include <wx/textctrl.h>

// Static text the user can select and copy: a borderless read-only text control that blends
// with its parent's background and by default takes no focus. A child window; GUI thread only.
class wxStaticTextEx2 : public wxTextCtrl {
public:
    wxStaticTextEx2(wxWindow* parent, wxWindowID id, const wxString& text,
                    const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = 0, const wxString& name = wxTextCtrlNameStr);

    // Sets the text without a text-updated event, resizes the control to it and repaints.
    void SetLabel(const wxString& label) override;
    bool AcceptsFocus() const override;
    bool AcceptsFocusFromKeyboard() const override;
    virtual void SetAcceptsFocus(bool accepts);
    virtual void SetAcceptsFocusFromKeyboard(bool accepts);

protected:
    wxSize DoGetBestSize() const override;

private:
    void MeasureAndResize(const wxString& text);
    void OnEraseBackground(wxEraseEvent& event);

    wxWindow* parent_;
    wxSize bestSize_;
    bool acceptsFocus_ = false;
    bool acceptsFocusFromKeyboard_ = false;

    wxDECLARE_EVENT_TABLE();
};
