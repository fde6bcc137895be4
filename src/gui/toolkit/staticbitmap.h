#pragma once

#include <memory>

#include <wx/generic/statbmpg.h>

namespace orlisk {

class PropagationHandler;

// A static picture whose mouse events reach its parent windows. Built on the generic static
// bitmap: GTK's native image gets no mouse events at all.
class StaticBitmap : public wxGenericStaticBitmap {
public:
    StaticBitmap(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = 0, const wxString& name = wxStaticBitmapNameStr);
    ~StaticBitmap() override;

private:
    std::unique_ptr<PropagationHandler> handler_;
};

}  // namespace orlisk
