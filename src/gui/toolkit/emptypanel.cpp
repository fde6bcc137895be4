#include "toolkit/emptypanel.h"

namespace gui {

EmptyPanel::EmptyPanel(wxWindow* parent, int orientation)
    : AbstractPanel(parent, nullptr, orientation, orientation) {}

}  // namespace gui
