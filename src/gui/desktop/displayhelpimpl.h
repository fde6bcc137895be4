#pragma once

class wxPoint;

namespace gui {

// Questions about the attached monitors. GUI thread only.
class DisplayHelpImpl {
public:
    // Whether a monitor in use shows the screen point: on X11 only monitors that are switched on
    // and part of the screen are listed, so any monitor that contains it counts.
    static bool IsOnActiveMonitor(const wxPoint& point);
};

}  // namespace gui
