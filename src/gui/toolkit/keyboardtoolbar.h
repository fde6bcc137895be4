#pragma once

#include <wx/toolbar.h>

class wxKeyEvent;

namespace gui {

// A frame's tool bar that Tab reaches: the toolkit's own Tab order goes round inside the frame's
// content and passes the bar, whose tools are GTK's and no windows of the toolkit, so a keyboard
// user never got to the tools. The bar is one stop of the frame's Tab order, before its content:
// Tab from the last control of the content enters it at its first tool, Shift+Tab from the first
// control at its last tool; the arrow keys move between its tools and Tab leaves it, as in GTK's
// tool bars. A bar whose tools are all disabled is passed over. GUI thread only.
class KeyboardToolBar : public wxToolBar {
public:
    KeyboardToolBar(wxWindow* frame, wxWindowID id, long style, const wxString& name);

    bool AcceptsFocus() const override;
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }
    void SetFocus() override;

private:
    void OnFrameKey(wxKeyEvent& event);
    // Whether GTK's focus is on one of the tools.
    bool HoldsFocus() const;
    void Enter(bool forward);
};

}  // namespace gui
