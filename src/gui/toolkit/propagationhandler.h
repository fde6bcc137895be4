#pragma once

#include <cstdint>

#include <wx/event.h>

namespace orlisk {

// An event handler pushed onto a control so that the control's keyboard events (flag 1) or
// mouse events (flag 2) climb to the parent windows after the control has had them, as command
// events do. It never consumes an event.
class PropagationHandler : public wxEvtHandler {
public:
    static constexpr std::int32_t kKeyboard = 1;
    static constexpr std::int32_t kMouse = 2;

    explicit PropagationHandler(std::int32_t flags);

private:
    void Propagate(wxEvent& event);
};

}  // namespace orlisk
