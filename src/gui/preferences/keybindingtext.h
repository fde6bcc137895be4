#pragma once

#include <string>

#include "views/keybinding.h"

namespace gui {

// The text the binding editor shows for a binding's chord ("Ctrl+Shift+Alt+K", "F5", "Del");
// false and "" for a chord the editor refuses: a printable key without Ctrl or Alt, Return
// alone, a navigation key with modifiers, any key without a name. Not translated.
bool GetKeyBindingText(const KeyBinding& binding, std::wstring& text);

}  // namespace gui
