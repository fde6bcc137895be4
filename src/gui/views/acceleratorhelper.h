#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>

#include "views/keybinding.h"

class wxFrame;

namespace gui {

// The name the menus show for a numeric keypad key (387 "KP_MULTIPLY" and so on); "" for a key
// code without one.
std::wstring GetKeypadKeyName(int keyCode);

// The keyboard shortcuts of one main view's menu commands: the defaults of the view, the user's
// own bindings from the bindings file, and the accelerator text of each bound menu item. Owned
// by the view whose menu bar it writes to; GUI thread only.
class AcceleratorHelper : private boost::noncopyable {
public:
    // Loads the user's bindings from `file` and applies them; without usable ones applies
    // `defaults`.
    AcceleratorHelper(wxFrame& view, std::filesystem::path file, std::vector<KeyBinding> defaults);
    virtual ~AcceleratorHelper() = default;

    std::vector<KeyBinding> GetEntries() const { return active_; }
    // Makes `bindings` the active list; the ones without a default, a menu item or a chord the
    // menus can show are left out.
    void Apply(const std::vector<KeyBinding>& bindings);
    void ApplyDefaults();
    // Whether some active binding has the same chord (names are not compared).
    bool IsKeyBound(const KeyBinding& binding) const;
    // Writes the active list over the bindings file, whole or not at all; throws
    // AcceleratorHelperException.
    void Save() const;

    // The accelerator part of a menu label for the chord (a tab first); false when the menus
    // cannot show it.
    static bool MakeAcceleratorText(const KeyBinding& binding, std::wstring& text);

private:
    bool Load();
    void MergeDefaults(std::vector<KeyBinding>& loaded) const;
    bool ApplyBinding(KeyBinding& binding);

    wxFrame& view_;
    std::filesystem::path file_;
    const std::vector<KeyBinding> defaults_;
    std::vector<KeyBinding> active_;
};

}  // namespace gui
