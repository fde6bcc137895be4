#pragma once

#include <string>

namespace gui {

// A colleague's activity as a contact shows it: the activity's name, followed by the end time of
// the presence document ("%1% until %2%": only the time when it ends today, else the date too;
// the French catalogue has its own text for another day). An end that does not read leaves the
// name alone. GUI thread only.
std::wstring PresenceTextWithEnd(const std::wstring& name, const std::wstring& isoUntil,
                                 bool french);

}  // namespace gui
