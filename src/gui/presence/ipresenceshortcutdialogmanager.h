#pragma once

#include <string>

#include "engine/core/ishortcut.h"

namespace gui {

// Owns the presence shortcut dialog and words a shortcut's duration and icon for every place
// that lists shortcuts. GUI thread only.
class IPresenceShortcutDialogManager {
public:
    virtual ~IPresenceShortcutDialogManager() = default;

    // Opens the dialog, or raises the open one.
    virtual void ShowDialog() = 0;
    virtual void CloseDialog() = 0;
    // False, with `text` untouched, for an unknown duration type.
    virtual bool GetDurationText(mdl::presence::ShortcutDurationType type, long minutes,
                                 std::wstring& text, bool longForm) = 0;
    virtual bool GetIconFileName(const std::wstring& imageId, bool big, std::wstring& fileName) = 0;
};

}  // namespace gui
