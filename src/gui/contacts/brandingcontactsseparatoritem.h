#pragma once

#include <wx/panel.h>

namespace gui {

// The branding bar that closes the contacts list: the program's branding strip on the band's
// colour. A child of the row window that shows the branding entry. GUI thread only.
class BrandingContactsSeparatorItem : public wxPanel {
public:
    explicit BrandingContactsSeparatorItem(wxWindow* parent);

    bool AcceptsFocus() const override { return false; }
};

}  // namespace gui
