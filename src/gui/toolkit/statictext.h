#pragma once

#include <memory>

#include <wx/generic/stattextg.h>

namespace orlisk {

class PropagationHandler;

// A static text whose mouse events reach its parent windows, so a click on a label inside a row
// or dialog is the parent's click. Built on the generic static text: GTK's native label gets no
// mouse events at all.
class StaticText : public wxGenericStaticText {
public:
    StaticText(wxWindow* parent, wxWindowID id, const wxString& label,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = 0, const wxString& name = wxStaticTextNameStr);
    ~StaticText() override;

private:
    std::unique_ptr<PropagationHandler> handler_;
};

}  // namespace orlisk
