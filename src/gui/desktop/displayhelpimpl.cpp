#include "gui/desktop/displayhelpimpl.h"

#include <wx/display.h>

namespace gui {

bool DisplayHelpImpl::IsOnActiveMonitor(const wxPoint& point) {
    return wxDisplay::GetFromPoint(point) != wxNOT_FOUND;
}

}  // namespace gui
