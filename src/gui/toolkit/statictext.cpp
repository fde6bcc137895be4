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

bool StaticText::SetFont(const wxFont& font) {
    if (!wxGenericStaticText::SetFont(font)) return false;
    // The next layout shortens the text for the new font.
    shortenedFor_ = wxDefaultSize;
    return true;
}

void StaticText::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    if (!IsEllipsized()) {
        wxGenericStaticText::DoSetSize(x, y, width, height, sizeFlags);
        return;
    }
    // The generic text's own override would shorten the text at once.
    wxStaticTextBase::DoSetSize(x, y, width, height, sizeFlags);
    const wxSize room = GetClientSize();
    if (room == shortenedFor_ && GetLabel() == shortenedFrom_) return;
    UpdateLabel();
    shortenedFor_ = room;
    shortenedFrom_ = GetLabel();
}

}  // namespace orlisk
