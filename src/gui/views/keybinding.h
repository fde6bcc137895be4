#pragma once

#include <cstdint>
#include <string>

namespace gui {

// One keyboard shortcut of a main view's menu command, as the user's bindings file stores it
// (name, modifiers, key) plus what applying it fills in. Plain value.
struct KeyBinding {
    // Stable identifier such as "call-answer"; the only link between a stored binding and its
    // command.
    std::wstring name;
    // The menu item's text without mnemonic marks and accelerator; empty until applied.
    std::wstring label;
    // 1 Alt, 2 Ctrl, 4 Shift (the toolkit's accelerator flags); 0 for none.
    std::int32_t flags = 0;
    // The toolkit's key code: upper-case character codes for printable keys.
    std::int32_t keyCode = 0;
    // The menu command it drives; 0 until applied.
    std::int32_t commandId = 0;
};

}  // namespace gui
