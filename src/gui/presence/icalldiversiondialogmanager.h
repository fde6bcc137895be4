#pragma once

namespace gui {

// Owns the one activity diversion dialog. GUI thread only.
class ICallDiversionDialogManager {
public:
    virtual ~ICallDiversionDialogManager() = default;

    // Opens the dialog, or raises the open one.
    virtual void ShowDialog() = 0;
    virtual void CloseDialog() = 0;
};

}  // namespace gui
