#include "toolkit/keyinflight.h"

#include <wx/utils.h>

namespace gui {

namespace {

// The key event being handled on the GUI thread; WXK_NONE when none.
int g_keyInFlight = WXK_NONE;

}  // namespace

KeyInFlight::KeyInFlight(int keyCode) : previous_(g_keyInFlight) { g_keyInFlight = keyCode; }

KeyInFlight::~KeyInFlight() { g_keyInFlight = previous_; }

bool KeyInFlight::IsDown(wxKeyCode key) {
    if (g_keyInFlight == key) return true;
    // wxGetKeyState knows only a subset of keys; the rows ask for navigation keys alone.
    return wxGetKeyState(key);
}

}  // namespace gui
