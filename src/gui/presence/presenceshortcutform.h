#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/core/ishortcut.h"

namespace gui {

// What the shortcut editor's controls hold, read out of the window so that building a shortcut
// and comparing it with the stored one are plain functions. An empty optional is a choice
// without a selection; the availability and diversion rows exist only where provisioned.
struct PresenceShortcutForm {
    struct Duration {
        mdl::presence::ShortcutDurationType kind = mdl::presence::NO_END_TIME;
        long minutes = 0;
    };

    std::wstring name;
    std::optional<std::wstring> activityId;
    bool hasAvailability = false;
    // 1 "Available", 2 "Do not disturb".
    std::optional<int> availability;
    std::optional<Duration> duration;
    bool hasDiversion = false;
    std::optional<mdl::presence::ShortcutDiversionMode> diversion;
    std::wstring number;
    // The picker's current row.
    std::optional<std::wstring> imageId;
};

// A new shortcut (fresh id, order 0) with the form's values. Saved over `stored`, it takes the
// stored id and order: the server keeps the order for the user's other clients.
std::shared_ptr<mdl::presence::IShortcut> BuildShortcutFromForm(
    const PresenceShortcutForm& form, const mdl::presence::IShortcut* stored = nullptr);

// True when nothing is edited (`stored` null, a new shortcut included) or the form would store
// what `stored` holds; the order is never compared, and rows the form lacks are not either.
bool IsFormUnchanged(const PresenceShortcutForm& form, const mdl::presence::IShortcut* stored);

}  // namespace gui
