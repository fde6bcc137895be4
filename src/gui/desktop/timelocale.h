#pragma once

namespace gui {

// Makes the dates and times the program writes follow the user's LC_TIME: the C library's
// date-time formatting and the toolkit's date controls take the locale LC_TIME (or LC_ALL, LANG)
// names. Every other category of the C library's locale keeps what it had, numbers in particular,
// which the engine's threads write and read in the one form the protocols need. False when the
// named locale is not generated on this machine (dates and times then keep the C locale's form)
// or the toolkit cannot take it.
// GUI thread, before any window that shows a date is made.
bool UseUserTimeLocale();

}  // namespace gui
