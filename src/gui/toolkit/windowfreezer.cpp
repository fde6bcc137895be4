#include "toolkit/windowfreezer.h"

#include <wx/window.h>

namespace gui {

WindowFreezer::WindowFreezer(wxWindow* window, bool thawCompletely)
    : window_(window), thawCompletely_(thawCompletely) {
    window_->Freeze();
}

WindowFreezer::~WindowFreezer() {
    if (!thawCompletely_) {
        window_->Thaw();
        return;
    }
    while (window_->IsFrozen()) window_->Thaw();
}

}  // namespace gui
