#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/menuitem.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "kit/guienvironment.h"

class wxMenu;
class wxWindow;

namespace guitest {

// Answers the next pop-up menu `window` opens, the way a user would: once the menu shows and
// holds the keyboard it notes its items (Opened() turns true at once, Items() fill just before
// the keys), then presses Down `downs` times and Enter, or Escape when `downs` is 0, each key
// read before the next.
class MenuDriver {
public:
    struct Item {
        int id;
        wxString label;  // as stored, with mnemonic markers
        wxItemKind kind;
        bool checked;
        bool enabled;
        bool hasBitmap;
    };

    MenuDriver(wxWindow* window, int downs);
    ~MenuDriver();

    // Runs once the menu is up, before the keys that choose from it.
    void WhileOpen(std::function<void()> action) { whileOpen_ = std::move(action); }
    bool Opened() const { return opened_; }
    const std::vector<Item>& Items() const { return items_; }

private:
    void OnOpen(wxMenuEvent& event);
    void ChooseFromMenu();

    // The window may go while its menu is driven (a row rebuilt under the click).
    wxWeakRef<wxWindow> window_;
    int downs_;
    bool opened_ = false;
    wxMenu* menu_ = nullptr;
    std::vector<Item> items_;
    std::function<void()> whileOpen_;
    // The keys are read by the menu's window's frame, which outlives a row rebuilt meanwhile.
    wxWindow* top_ = nullptr;
    WhenMenuOpen keys_;
};

}  // namespace guitest
