#include "toolkit/iradiobutton.h"

#include "toolkit/realradiobutton.h"

namespace gui {

IRadioButton::IRadioButton(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel") {}

IRadioButton* IRadioButton::Create(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint&,
                                   const wxSize&, long) {
    return new RealRadioButton(parent, id);
}

}  // namespace gui
