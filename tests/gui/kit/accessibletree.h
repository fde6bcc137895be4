#pragma once

#include <string>
#include <vector>

#include <atk/atk.h>

class wxWindow;

namespace guitest {

// A control a screen reader finds in a window, as the AT-SPI bridge reads it from ATK. The object
// belongs to the control's widget and lives as long as it does.
struct ReadControl {
    AtkObject* object;
    // "role 'name'", as a screen reader announces it.
    std::string reads;
    std::string name;
    bool enabled;
};

// The controls a user works with (buttons, fields, choices, checks, links, rows, tabs...) that a
// screen reader finds showing in `window`, in the order of the accessible tree.
std::vector<ReadControl> InteractiveControls(wxWindow& window);

// The objects in `window`'s accessible tree that read as focused.
std::vector<AtkObject*> FocusedObjects(wxWindow& window);
// The same, as "role 'name'".
std::vector<std::string> FocusedControls(wxWindow& window);

// Checks, as a screen reader user works `window` (shown, with the keyboard), that every control
// InteractiveControls finds has a name and that each enabled one, given the focus as a screen
// reader gives it, is then the one object that reads as focused (or holds it: a combo box's
// field), with a name; prints "`what`: named of total controls named" and fails the test, naming
// the controls, where either does not hold.
void ExpectNamedAndFocusRead(wxWindow& window, const std::string& what);

// What `object` reads as: "role 'name'".
std::string Reads(AtkObject* object);

}  // namespace guitest
