#include "toolkit/statictextex2.h"

#include <wx/settings.h>

#include "toolkit/taborder.h"

wxBEGIN_EVENT_TABLE(wxStaticTextEx2, wxTextCtrl)
    EVT_ERASE_BACKGROUND(wxStaticTextEx2::OnEraseBackground)
wxEND_EVENT_TABLE()

wxStaticTextEx2::wxStaticTextEx2(wxWindow* parent, wxWindowID id, const wxString& text,
                                 const wxPoint& position, const wxSize& size, long style,
                                 const wxString& name)
    : wxTextCtrl(parent, id, text, position, size, style | wxBORDER_NONE | wxTE_READONLY,
                 wxDefaultValidator, name),
      parent_(parent) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetBackgroundColour(parent->GetBackgroundColour());
    SetCanFocus(false);  // GTK's own Tab chain asks the widget
    MeasureAndResize(text);
}

void wxStaticTextEx2::MeasureAndResize(const wxString& text) {
    const wxFont font =
        GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    int width = 0;
    int height = 0;
    GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
    // GTK's entry keeps margins of its own around the text; the toolkit adds them.
    bestSize_ = GetSizeFromTextSize(width + 2, height + 2);
    InvalidateBestSize();
    SetSize(bestSize_);
}

void wxStaticTextEx2::SetLabel(const wxString& label) {
    ChangeValue(label);
    wxTextCtrl::SetLabel(label);
    MeasureAndResize(label);
    Refresh();
    Update();
}

// The toolkit lets the keyboard focus only windows that take focus at all.
bool wxStaticTextEx2::AcceptsFocus() const { return acceptsFocus_ || acceptsFocusFromKeyboard_; }

bool wxStaticTextEx2::AcceptsFocusFromKeyboard() const { return acceptsFocusFromKeyboard_; }

void wxStaticTextEx2::SetAcceptsFocus(bool accepts) { acceptsFocus_ = accepts; }

void wxStaticTextEx2::SetAcceptsFocusFromKeyboard(bool accepts) {
    acceptsFocusFromKeyboard_ = accepts;
    SetCanFocus(accepts);
    gui::RefreshTabOrder(this);
}

wxSize wxStaticTextEx2::DoGetBestSize() const { return bestSize_; }

void wxStaticTextEx2::OnEraseBackground(wxEraseEvent&) {
    SetBackgroundColour(parent_->GetBackgroundColour());
}
