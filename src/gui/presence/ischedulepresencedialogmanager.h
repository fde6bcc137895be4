#pragma once

namespace gui {

// Owns the future presence dialogs. GUI thread only.
class ISchedulePresenceDialogManager {
public:
    virtual ~ISchedulePresenceDialogManager() = default;

    // Opens the dialog of the user's own schedule, or raises the open one.
    virtual void ShowOwnSchedule() = 0;
};

}  // namespace gui
