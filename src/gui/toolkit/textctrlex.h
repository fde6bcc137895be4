#pragma once

#include <functional>
#include <memory>

#include <wx/textctrl.h>
#include <boost/signals2/connection.hpp>

namespace gui {

// The search-or-dial style input field: a grey hint while it is empty and unfocused (GTK's
// placeholder text), the whole text selected by the first click after it gains focus, Escape
// and Ctrl+A selecting all, the Down arrow reported by a signal instead of moving the caret, and
// arrow-key navigation left to the row or panel around it. A child window; GUI thread only.
class TextCtrlEx : public wxTextCtrl {
public:
    TextCtrlEx(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position,
               const wxSize& size, long style, const wxValidator& validator, const wxString& name,
               const wxString& hint);
    ~TextCtrlEx() override;

    boost::signals2::connection ConnectDownKey(const std::function<void()>& slot);

private:
    struct DownKeySignal;

    void OnChar(wxKeyEvent& event);
    void OnNavigationKey(wxNavigationKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnMouseUp(wxMouseEvent& event);

    bool selectAllDone_ = false;
    bool focused_ = false;
    std::unique_ptr<DownKeySignal> downKey_;
    wxString hint_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
