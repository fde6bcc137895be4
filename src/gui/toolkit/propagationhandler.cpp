#include "toolkit/propagationhandler.h"

namespace orlisk {

PropagationHandler::PropagationHandler(std::int32_t flags) {
    if (flags & kKeyboard)
        for (const wxEventType type : {wxEVT_KEY_DOWN, wxEVT_KEY_UP, wxEVT_CHAR})
            Bind(type, &PropagationHandler::Propagate, this);
    if (flags & kMouse)
        for (const wxEventType type :
             {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP,
              wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
              wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL})
            Bind(type, &PropagationHandler::Propagate, this);
}

void PropagationHandler::Propagate(wxEvent& event) {
    event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
    event.Skip();
}

}  // namespace orlisk
