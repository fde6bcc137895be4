#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/labserverprocess.h"

namespace testsupport {

// The program's windows as a user at the keyboard meets them on the test's X display (Xvfb).

// Everything the program logged so far, all instances together, under `stateHome` (its
// XDG_STATE_HOME).
std::string ProgramLog(const std::filesystem::path& stateHome);

// Whether a top-level window titled `title` is on the display.
bool WindowShown(const std::string& title);

// The X window id of the top-level window titled `title` when it is mapped and viewable, else 0.
unsigned long ViewableWindow(const std::string& title);

// The program's main window once alice is registered at `lab`; 0 when the program ended first or
// 30 s passed.
unsigned long SignedInWindow(ChildProcess& program, const LabServerProcess& lab);

// Whether a pop-up menu shows on the display and has the keyboard: a menu a person opened takes
// their keys only from then on.
bool MenuOpen();

// A key a user presses (an X keysym, XK_... from <X11/keysym.h>), with Alt or Ctrl held when
// asked; Shift is held for a symbol on the key's second level.
struct Key {
    unsigned long symbol;
    bool alt = false;
    bool ctrl = false;
};

// The keys that type `text`; "\t" is Tab and "\n" Return.
std::vector<Key> KeysFor(const std::string& text);

// Focuses `window` and presses `keys` in turn, as a user at the keyboard would.
void PressKeys(unsigned long window, const std::vector<Key>& keys);

}  // namespace testsupport
