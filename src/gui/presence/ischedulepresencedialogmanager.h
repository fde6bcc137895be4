#pragma once

#include <memory>

namespace mdl {
class Contact;
}

namespace gui {

struct SchedulePresenceAccess;

// Owns the future presence dialogs: at most one for the user's own schedule and one for another
// user's. GUI thread only.
class ISchedulePresenceDialogManager {
public:
    virtual ~ISchedulePresenceDialogManager() = default;

    // Opens the dialog of another user's schedule with the rights they grant, or switches the
    // open one to that user, and raises it.
    virtual void ShowContactSchedule(std::shared_ptr<mdl::Contact> contact,
                                     const SchedulePresenceAccess& access) = 0;
    // Opens the dialog of the user's own schedule, or raises the open one.
    virtual void ShowOwnSchedule() = 0;
    // Closes both dialogs at once, unsaved changes dropped.
    virtual void CloseDialogs() = 0;
};

}  // namespace gui
