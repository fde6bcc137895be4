/*
 * Connects a contact row's presence choices to the dialogs that edit them. For a custom activity
 * it translates between the list's plain availability numbers and the dialog's enumeration, and
 * hands the result to the caller's callback when the dialog applies it. Future presences are
 * passed on to the schedule dialog manager. Both paths quietly do nothing when what they depend on
 * is absent.
 */
#include "contacts/contactpresencedialogs.h"

#include <utility>

#include "presence/customactivitydialog.h"
#include "presence/iownpresenceservices.h"
#include "presence/ischedulepresencedialogmanager.h"
#include "presence/schedulepresencedialog.h"

namespace gui {

using mdl::presence::Availability;

ContactPresenceDialogs::ContactPresenceDialogs(IOwnPresenceServices& services)
    : services_(services) {}

// An empty connection comes back when no dialog was opened, and `chosen` then never runs.
boost::signals2::connection ContactPresenceDialogs::OpenCustomActivity(
    const std::wstring& title, const std::wstring& activity, int availability,
    const std::optional<wxDateTime>& end, std::function<void(const CustomActivityChoice&)> chosen) {
    // The dialog offers the account's provisioned activities: none yet, nothing to offer.
    if (!services_.GetRemoteSettings()) return {};
    // The callback below maps the same way back: 1 and 2 survive the round trip, while any other
    // number, such as 7, becomes None and returns as 0.
    const Availability preset = availability == 1   ? Availability::Available
                                : availability == 2 ? Availability::NotAvailable
                                                    : Availability::None;
    // Owns itself: it goes after OK or Cancel.
    auto* dialog =
        new CustomActivityDialog(services_, nullptr, title, activity, L"", preset,
                                 end.value_or(wxDateTime::Now()), false, end.has_value());
    // The connection is released on return, so it no longer ends with its local holder; otherwise
    // the handler would be gone before the user could press OK.
    const CustomActivityDialog::Connection applied = dialog->ConnectApplied(
        [chosen = std::move(chosen)](int index, Availability picked, wxDateTime at, bool, wxString,
                                     bool untilNextWorkingDay, bool endSet) {
            // No activity chosen leaves the colleague's presence as it is.
            if (index < 0) return;
            CustomActivityChoice choice;
            // The cast is sound because negative indexes have already returned.
            choice.activity = static_cast<std::size_t>(index);
            choice.availability = picked == Availability::Available      ? 1
                                  : picked == Availability::NotAvailable ? 2
                                                                         : 0;
            choice.end = at;
            choice.untilNextWorkingDay = untilNextWorkingDay;
            choice.endSet = endSet;
            chosen(choice);
        });
    // The caller's connection decides how long the choice is wanted.
    return applied->release();
}

void ContactPresenceDialogs::OpenFuturePresences(std::shared_ptr<mdl::Contact> contact, bool write,
                                                 bool activity, bool role, bool note) {
    ISchedulePresenceDialogManager* schedules = services_.GetSchedulePresenceDialogManager();
    if (schedules == nullptr || !contact) return;
    // The access fields are filled by position, so their order must stay write, activity, role,
    // note.
    schedules->ShowContactSchedule(std::move(contact),
                                   SchedulePresenceAccess{write, activity, role, note});
}

}  // namespace gui
