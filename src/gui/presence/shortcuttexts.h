#pragma once

#include <string>
#include <vector>

#include "engine/core/ishortcut.h"

namespace gui {

// How a shortcut's duration and icon are shown wherever shortcuts are listed: the dialog's
// rows and form, and the own presence card's menu. Pure functions over translated texts.

// An approximate duration that starts with "~": minutes below an hour, then hours and minutes,
// days and hours, weeks and days; what lies below a band's second unit is dropped. The band
// goes by the minutes read as an unsigned 32-bit number, so a negative count falls in weeks.
std::wstring FormatShortcutDuration(long minutes, bool longForm);

// The end-time text of a duration; false, with `text` untouched, for an unknown type.
bool GetShortcutDurationText(mdl::presence::ShortcutDurationType type, long minutes,
                             std::wstring& text, bool longForm);

// The resource file of an icon id: one of the nine known ids (exact case), else the unknown
// icon; "big.png" or "small.png" after the prefix.
std::wstring GetShortcutIconFileName(const std::wstring& imageId, bool big);

// What an icon shows, in words, for screen readers and tooltips: one of the nine known ids (exact
// case), else "Other icon".
std::wstring GetShortcutIconName(const std::wstring& imageId);

// The nine icon ids the picker offers, in its order.
const std::vector<std::wstring>& GetShortcutIconIds();

}  // namespace gui
