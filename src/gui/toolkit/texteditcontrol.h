#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <boost/signals2/connection.hpp>

class wxTextCtrl;

namespace gui {

// An in-place editable label. At rest it is drawn like static text in its owner's background and
// shows a placeholder ("< Enter Text >") when it holds nothing; with the pointer over it a skin
// bitmap is tiled behind the text; a click or the keyboard focus swaps in a white edit field
// (GTK lets nobody paint into its native entries, so the field exists only while editing). Enter
// or leaving the field reports a changed text by signal; Escape brings back the text editing began
// with. The placeholder counts as the value while shown. A child window; GUI thread only.
class TextEditControl : public wxControl {
public:
    TextEditControl(wxWindow* parent, const wxBitmap& hoverBitmap, wxWindowID id,
                    const wxString& value, const wxPoint& position = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0,
                    const wxValidator& validator = wxDefaultValidator,
                    const wxString& name = wxControlNameStr);
    ~TextEditControl() override;

    boost::signals2::connection ConnectTextChanged(
        const std::function<void(const std::wstring&)>& slot);
    void SetPlaceholder(const wxString& text);
    void SetIdleToolTip(const wxString& text);
    void SetEditToolTip(const wxString& text);
    void SetFocusable(bool focusable);

    // Keyboard focus goes straight to the edit field, which a screen reader then reads as the
    // focused object.
    void SetFocus() override;
    bool AcceptsFocus() const override;
    bool AcceptsFocusFromKeyboard() const override;
    bool SetBackgroundColour(const wxColour& colour) override;
    bool SetFont(const wxFont& font) override;
    // Empty text outside editing shows the placeholder; sends a text-updated event.
    void SetValue(const wxString& value);
    wxString GetValue() const;
    void SetEditable(bool editable);
    bool IsEditable() const { return editable_; }
    bool IsEditing() const { return editing_; }
    // The edit field while editing, else null.
    wxTextCtrl* GetEditor() const;

protected:
    wxSize DoGetBestSize() const override;

private:
    struct TextChangedSignal;

    void BeginEditing(bool fromClick);
    void EndEditing();
    void OnEnterWindow(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEditorChar(wxKeyEvent& event);
    void OnEditorKeyUp(wxKeyEvent& event);
    void OnEditorKillFocus(wxFocusEvent& event);
    void DrawHoverBand(wxDC& dc);

    bool editing_ = false;
    bool hover_ = false;
    bool hoverBandPainted_ = false;
    bool focusable_ = true;
    bool editable_ = true;
    wxBitmap hoverBitmap_;
    wxString textBeforeEdit_;
    wxString placeholder_;
    wxString idleToolTip_;
    wxString editToolTip_;
    wxColour idleBackground_;
    wxString value_;
    // Without a font of its own the control would look it up in GTK's style on every paint.
    wxFont paintFont_;
    // The size last painted at.
    wxSize shownSize_;
    wxTextCtrl* editor_ = nullptr;
    std::unique_ptr<TextChangedSignal> textChanged_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
