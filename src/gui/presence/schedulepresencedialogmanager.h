#pragma once

#include <memory>

#include "presence/iownpresenceservices.h"
#include "presence/ischedulepresencedialogmanager.h"

namespace gui {

class SchedulePresenceDialog;

// Keeps the own and the other-user future presence dialog, reuses each, forgets a dialog the
// user closed, and closes both when the server address or the user name changes. GUI thread
// only.
class SchedulePresenceDialogManager final : public ISchedulePresenceDialogManager {
public:
    explicit SchedulePresenceDialogManager(IOwnPresenceServices& services);
    ~SchedulePresenceDialogManager() override;

    void ShowContactSchedule(std::shared_ptr<mdl::Contact> contact,
                             const SchedulePresenceAccess& access) override;
    void ShowOwnSchedule() override;
    void CloseDialogs() override;

    SchedulePresenceDialog* GetOwnDialog() const { return ownDialog_; }
    SchedulePresenceDialog* GetContactDialog() const { return contactDialog_; }

private:
    void OnDialogDestroyed(SchedulePresenceDialog* dialog);

    IOwnPresenceServices& services_;
    SchedulePresenceDialog* ownDialog_ = nullptr;
    SchedulePresenceDialog* contactDialog_ = nullptr;
    IOwnPresenceServices::Connection ownDialogConnection_;
    IOwnPresenceServices::Connection contactDialogConnection_;
    IOwnPresenceServices::Connection serverAddressConnection_;
    IOwnPresenceServices::Connection userNameConnection_;
};

std::unique_ptr<ISchedulePresenceDialogManager> CreateSchedulePresenceDialogManager(
    IOwnPresenceServices& services);

}  // namespace gui
