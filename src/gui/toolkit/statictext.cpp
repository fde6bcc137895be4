#include "toolkit/statictext.h"

#include "toolkit/accessibility.h"
#include "toolkit/propagationhandler.h"

namespace orlisk {

StaticText::StaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                       const wxPoint& position, const wxSize& size, long style,
                       const wxString& name)
    : wxGenericStaticText(parent, id, label, position, size, style, name),
      handler_(std::make_unique<PropagationHandler>(PropagationHandler::kMouse)) {
    PushEventHandler(handler_.get());
    gui::DescribeAccessible(*this, {.role = gui::AccessibleRole::Label});
}

StaticText::~StaticText() { RemoveEventHandler(handler_.get()); }

}  // namespace orlisk
