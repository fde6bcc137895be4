#pragma once

#include <string>

#include "toolkit/stackedlistwindow.h"

namespace gui {

class SchedulePresenceDialog;
class SchedulePresenceListItem;

// The future presence dialog's month: each day's heading followed by that day's event rows in
// the order of `schedule::IsBefore`. A click on a row opens its event in the dialog.
class SchedulePresenceListWindow : public StackedListWindow {
public:
    SchedulePresenceListWindow(SchedulePresenceDialog* dialog, wxWindow* parent, wxWindowID id,
                               const wxString& name);

    void OnItemClicked(ListItem* item) override;

    // Adds the row, after a heading for its day when the list has none yet.
    void AddEventItem(SchedulePresenceListItem* row);
    SchedulePresenceListItem* GetCurrentEventItem() const;
    // Every row of the event; the headings stay.
    void RemoveEventItems(const std::wstring& eventId);

private:
    SchedulePresenceDialog* dialog_;
};

}  // namespace gui
