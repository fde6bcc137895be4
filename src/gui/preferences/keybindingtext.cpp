/*
 * Turns a chord into text in two steps: KeyText names the key, or gives "" when the modifiers rule
 * it out, and GetKeyBindingText puts the modifier names in front. An empty key name is what makes
 * the chord refused.
 */
#include "preferences/keybindingtext.h"

#include <wx/defs.h>

#include "views/acceleratorhelper.h"

namespace gui {

namespace {

// Bits of KeyBinding::flags, which may be combined: 6 is Ctrl with Shift.
constexpr int kAlt = 1;
constexpr int kCtrl = 2;
constexpr int kShift = 4;

// The name of a key that is bound only without modifiers; "" for any other.
std::wstring PlainKeyName(int keyCode) {
    switch (keyCode) {
        case WXK_DELETE: return L"Del";
        case WXK_END: return L"End";
        case WXK_HOME: return L"Home";
        case WXK_INSERT: return L"Ins";
        case WXK_PAGEUP: return L"PgUp";
        case WXK_PAGEDOWN: return L"PgDn";
        default: return L"";
    }
}

// The key's own text when the modifiers allow it; "" otherwise.
std::wstring KeyText(int modifiers, int key) {
    // Visible ASCII characters; the space, 32, falls outside and ends up without a name.
    if (key >= 33 && key <= 126) {
        if (modifiers == 0 || modifiers == kShift) return L"";
        return std::wstring(1, static_cast<wchar_t>(key));
    }
    if (key == WXK_RETURN) return modifiers != 0 ? L"Return" : L"";
    // Function keys are accepted with or without modifiers. The fifth gives 4 + 1, so "F5".
    if (key >= WXK_F1 && key <= WXK_F24) return L"F" + std::to_wstring(key - WXK_F1 + 1);
    if (key >= WXK_NUMPAD_EQUAL && key <= WXK_NUMPAD_DIVIDE) return GetKeypadKeyName(key);
    return modifiers == 0 ? PlainKeyName(key) : L"";
}

}  // namespace

bool GetKeyBindingText(const KeyBinding& binding, std::wstring& text) {
    text.clear();
    const int modifiers = binding.flags;
    const std::wstring key = KeyText(modifiers, binding.keyCode);
    if (key.empty()) return false;
    if (modifiers & kCtrl) text += L"Ctrl+";
    if (modifiers & kShift) text += L"Shift+";
    if (modifiers & kAlt) text += L"Alt+";
    text += key;
    return true;
}

}  // namespace gui
