#pragma once

namespace gui {

// Owns the one caller identity dialog. GUI thread only.
class ICallerIdDialogManager {
public:
    virtual ~ICallerIdDialogManager() = default;

    // Replaces any open dialog by a new one, which fetches the identities afresh.
    virtual void ShowDialog() = 0;
    virtual void CloseDialog() = 0;
};

}  // namespace gui
