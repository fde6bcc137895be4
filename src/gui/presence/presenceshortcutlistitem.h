#pragma once

#include <memory>
#include <string>

#include "engine/core/ishortcut.h"
#include "toolkit/listitem.h"

class wxStaticBitmap;
class wxStaticText;

namespace gui {

class IOwnPresenceServices;

// One shortcut in the shortcut dialog's list: its big icon, its name above the activity and
// duration, and a warning when the activity is no longer provisioned. Shares the engine's
// shortcut, never copies it. A click anywhere on the row reaches the list. GUI thread only.
class PresenceShortcutListItem : public ListItem {
public:
    PresenceShortcutListItem(IOwnPresenceServices& services, ListWindow* list,
                             std::shared_ptr<mdl::presence::IShortcut> shortcut);

    std::shared_ptr<mdl::presence::IShortcut> GetShortcut() const { return shortcut_; }
    // Re-reads the shortcut.
    void UpdateContent();
    bool IsActivityValid(const std::wstring& activityId) const;
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

    std::wstring GetTitle() const;
    std::wstring GetDescription() const;
    // The warning's tooltip; empty while the activity is valid.
    std::wstring GetWarning() const;

private:
    IOwnPresenceServices& services_;
    std::shared_ptr<mdl::presence::IShortcut> shortcut_;
    wxStaticBitmap* icon_;
    wxStaticText* title_;
    wxStaticText* description_;
    wxStaticBitmap* warning_;
};

}  // namespace gui
