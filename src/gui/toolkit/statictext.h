#pragma once

#include <memory>

#include <wx/generic/stattextg.h>

namespace orlisk {

class PropagationHandler;

// A static text whose mouse events reach its parent windows, so a click on a label inside a row
// or dialog is the parent's click. Built on the generic static text: GTK's native label gets no
// mouse events at all. An ellipsized one shortens its text again only when the text, the font or
// the room it must fit changed.
class StaticText : public wxGenericStaticText {
public:
    StaticText(wxWindow* parent, wxWindowID id, const wxString& label,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = 0, const wxString& name = wxStaticTextNameStr);
    ~StaticText() override;

    bool SetFont(const wxFont& font) override;

protected:
    // Every layout of the parent sets the size, mostly to the one the text already has; the
    // generic text measures its text anew each time, a DC's worth of text extents.
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    std::unique_ptr<PropagationHandler> handler_;
    // What the shown text was last shortened for; an invalid size when it must be done again.
    wxString shortenedFrom_;
    wxSize shortenedFor_ = wxDefaultSize;
};

}  // namespace orlisk
