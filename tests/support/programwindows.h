#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

// The program's main window once alice is registered at `lab` and the window has stayed shown
// while the program answered a ping (a view rebuilt by the first configuration replaces it); 0
// when the program ended first or 60 s passed.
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

// Waits until the program that owns the top-level `window` has read every event the display gave
// it so far (it answers a ping in turn with them); `meanwhile` runs between the looks, for a
// program in the test's own process whose loop must turn. False after `limit`.
bool ReadByProgram(
    unsigned long window, std::chrono::milliseconds limit,
    const std::function<void()>& meanwhile = [] {});

// Waits until `window` shows a still picture: its pixels stay the same across three looks, each
// once its program has read what the display gave it (a page or a row painting in steps changes
// between them). For a screenshot; false, with a failure, when it keeps changing past `limit`.
bool AwaitStillPicture(unsigned long window,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

// Whether the keyboard goes to `window` now: the focus is in it or in one of its children.
bool HoldsKeyboard(unsigned long window);

// The window that holds the keyboard focus, as a failure names it: its id and title.
std::string KeyboardHolder();

// Presses `keys` into `window` as a user at the keyboard does: the window is brought to the front
// and takes the keyboard focus first, and each key waits until the program has read the one
// before. A key that would go anywhere else (the focus left the window, say for a dialog a key
// opened) fails the test with that reason and ends the typing; so does a window that does not
// take the focus or a program that does not read a key. True when every key was read.
bool PressKeys(unsigned long window, const std::vector<Key>& keys);

// PressKeys into the top-level window titled `title`, looked up when the keys are pressed: a
// window the program builds anew (the main window after a change of view) keeps its title, not
// its id. Fails the test when no such window shows within the limit.
bool PressKeys(const std::string& title, const std::vector<Key>& keys);

// Opens a menu of `window` with `opener` (Alt and a menu's mnemonic, or a key that pops one up)
// and, once it shows and holds the keyboard, presses `keys` into it (arrows, mnemonics, Return).
// A menu that does not open, or closes before the last key, fails the test with that reason.
bool ChooseFromMenu(unsigned long window, const Key& opener, const std::vector<Key>& keys);
// ChooseFromMenu in the top-level window titled `title`, looked up as PressKeys does.
bool ChooseFromMenu(const std::string& title, const Key& opener, const std::vector<Key>& keys);

}  // namespace testsupport
