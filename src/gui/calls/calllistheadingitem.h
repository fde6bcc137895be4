#pragma once

#include <string>

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/font.h>

#include "calls/calllistitem.h"

class wxEraseEvent;
class wxPaintEvent;

namespace gui {

// A heading of the call list ("Local calls", "Remote calls" ...) or its empty-list
// placeholder: a bar of the brand colour under the separator image, with a white text. Never
// takes the keyboard focus, so keyboard moves pass over it. Owned by its list; GUI thread only.
class CallListHeadingItem : public CallListItem {
public:
    CallListHeadingItem(ListWindow* list, wxWindow* parent, int kind, const std::wstring& text,
                        wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                        const wxString& name = "CallListHeadingItem");

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

    const std::wstring& GetText() const { return text_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}

    std::wstring text_;
    wxBitmap separator_;
    wxFont font_;
    wxColour textColour_;
    wxBrush background_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
