#pragma once

#include <wx/textctrl.h>

namespace orlisk {

class PropagationHandler;

// The text control of the chat window's conversation and input field: it repaints all of itself
// when resized, opens a detected link once, on the left-button release, through the safe link
// opener, never shows a context menu, and lets its key events climb to its parents (a pushed
// `PropagationHandler`). A link event always goes on to the parent, which decides nothing more
// about opening it. A child window; GUI thread only.
template <class Base>
class TextCtrl;

template <>
class TextCtrl<wxTextCtrl> : public wxTextCtrl {
public:
    TextCtrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position,
             const wxSize& size, long style, const wxValidator& validator, const wxString& name);
    ~TextCtrl() override;
    TextCtrl(const TextCtrl&) = delete;
    TextCtrl& operator=(const TextCtrl&) = delete;

private:
    void OnSize(wxSizeEvent& event);
    void OnUrl(wxTextUrlEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    PropagationHandler* propagation_;
};

}  // namespace orlisk
