#pragma once

#include <wx/grid.h>

namespace gui {

// A grid whose cells go into editing on a single click, with rows as high as its label font
// needs.
class EzGrid : public wxGrid {
public:
    EzGrid(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = wxWANTS_CHARS,
           const wxString& name = wxASCII_STR(wxGridNameStr));
    ~EzGrid() override = default;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnCellLeftClick(wxGridEvent& event);
};

}  // namespace gui
