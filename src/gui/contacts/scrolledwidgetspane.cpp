#include "contacts/scrolledwidgetspane.h"

#include <wx/sizer.h>

namespace gui {

ScrolledWidgetsPane::ScrolledWidgetsPane(wxWindow* parent, wxWindowID id)
    : wxScrolled<wxPanel>(parent, id, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL,
                          "panel"),
      sizer_(new wxBoxSizer(wxVERTICAL)) {
    SetSizer(sizer_);
    SetScrollRate(5, 5);
}

}  // namespace gui
