#pragma once

namespace gui {

// Whether the user's locale (LC_TIME of the environment) writes times with a 12-hour clock:
// its time format uses "%I", "%l" or "%r". False when the locale cannot be read. Any thread.
bool Is12HourClock();

}  // namespace gui
