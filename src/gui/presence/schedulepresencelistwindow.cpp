/*
 * Keeps a month's headings and event rows in order and links them to the dialog. KeyOf reduces
 * both kinds of item to a ListKey, which the order function compares and AddEventItem uses to look
 * for a day's heading. An event that spans several days can have several rows with the same id,
 * and RemoveEventItems takes them out together.
 */
#include "presence/schedulepresencelistwindow.h"

#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "gui/desktop/datetimeconversion.h"
#include "presence/schedulepresencedateseparatorlistitem.h"
#include "presence/schedulepresencedialog.h"
#include "presence/schedulepresencelistitem.h"
#include "presence/schedulerules.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

// The ordering key of an item; none for items of other kinds.
std::optional<schedule::ListKey> KeyOf(ListItem* item) {
    if (auto* row = dynamic_cast<SchedulePresenceListItem*>(item))
        return schedule::ListKey{false, row->GetSegmentStart(), row->GetSegmentEnd()};
    if (auto* separator = dynamic_cast<SchedulePresenceDateSeparatorListItem*>(item)) {
        // wxDateTime counts months from 0 and boost from 1, so March is 2 there and 3 here.
        const wxDateTime& date = separator->GetDate();
        const boost::posix_time::ptime day(
            boost::gregorian::date(static_cast<unsigned short>(date.GetYear()),
                                   static_cast<unsigned short>(date.GetMonth() + 1),
                                   static_cast<unsigned short>(date.GetDay())));
        return schedule::ListKey{true, day, day};
    }
    return std::nullopt;
}

}  // namespace

SchedulePresenceListWindow::SchedulePresenceListWindow(SchedulePresenceDialog* dialog,
                                                       wxWindow* parent, wxWindowID id,
                                                       const wxString& name)
    : StackedListWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL, name),
      dialog_(dialog) {
    SetOrderFunction([](ListItem* a, ListItem* b) {
        const auto keyA = KeyOf(a);
        const auto keyB = KeyOf(b);
        // An item without a key is before nothing, and nothing is before it.
        return keyA && keyB && schedule::IsBefore(*keyA, *keyB);
    });
}

void SchedulePresenceListWindow::OnItemClicked(ListItem* item) {
    if (item == nullptr || !item->CanBeSelected()) return;
    ListWindow::OnItemClicked(item);
    dialog_->SelectListItem(item);
}

void SchedulePresenceListWindow::AddEventItem(SchedulePresenceListItem* row) {
    const boost::gregorian::date day = row->GetSegmentStart().date();
    bool hasHeading = false;
    for (ListItem* item : GetItems()) {
        auto* separator = dynamic_cast<SchedulePresenceDateSeparatorListItem*>(item);
        if (separator != nullptr && KeyOf(separator)->start.date() == day) hasHeading = true;
    }
    if (!hasHeading) {
        // The heading goes in first: for the same day IsBefore returns false both ways between
        // heading and row, so the order function puts neither ahead.
        AddItem(new SchedulePresenceDateSeparatorListItem(
            ToWxDateTime(boost::posix_time::ptime(day)), this, this));
    }
    AddItem(row);
}

// Null when nothing is current or a heading is; the cast accepts a null pointer.
SchedulePresenceListItem* SchedulePresenceListWindow::GetCurrentEventItem() const {
    return dynamic_cast<SchedulePresenceListItem*>(GetCurrentItem());
}

void SchedulePresenceListWindow::RemoveEventItems(const std::wstring& eventId) {
    WindowFreezer freeze(this);
    // Collected first, so that the list is not changed while it is being walked.
    std::vector<ListItem*> remove;
    for (ListItem* item : GetItems()) {
        auto* row = dynamic_cast<SchedulePresenceListItem*>(item);
        if (row != nullptr && row->GetPresence()->id == eventId) remove.push_back(row);
    }
    RemoveItems(remove);
}

}  // namespace gui
