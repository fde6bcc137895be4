#include "toolkit/icheckbox.h"

#include "toolkit/realcheckbox.h"

namespace gui {

ICheckBox::ICheckBox(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel") {}

ICheckBox* ICheckBox::Create(wxWindow* parent, wxWindowID id, const wxString& label) {
    return new RealCheckBox(parent, id, label);
}

}  // namespace gui
