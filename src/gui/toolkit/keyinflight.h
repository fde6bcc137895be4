#pragma once

#include <wx/defs.h>

namespace gui {

// Whether a key is held down, as the list rows ask while they route a key. wxGTK reads the key
// state from the X server, which by the time a queued key event is handled may already have
// seen the key released (always so for synthesised input); the key whose event is being handled
// therefore counts as held for as long as a KeyInFlight for it lives. Guards nest; GUI thread
// only.
class KeyInFlight {
public:
    explicit KeyInFlight(int keyCode);
    ~KeyInFlight();
    KeyInFlight(const KeyInFlight&) = delete;
    KeyInFlight& operator=(const KeyInFlight&) = delete;

    // True while `key` is being handled or the X server reports it down.
    static bool IsDown(wxKeyCode key);

private:
    int previous_;
};

}  // namespace gui
