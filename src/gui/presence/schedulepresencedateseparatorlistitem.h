#pragma once

#include <wx/datetime.h>

#include "toolkit/listitem.h"

namespace gui {

// The heading of one day in the future presence dialog's month list: "TODAY - " for the
// current date, then the weekday, the day as two digits and the month. Never current or
// selected, so clicks on it change nothing.
class SchedulePresenceDateSeparatorListItem : public ListItem {
public:
    SchedulePresenceDateSeparatorListItem(
        const wxDateTime& date, ListWindow* list, wxWindow* parent, wxWindowID id = wxID_ANY,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
        long style = wxTAB_TRAVERSAL,
        const wxString& name = "SchedulePresenceDateSeparatorListItem");

    const wxDateTime& GetDate() const { return date_; }
    // The heading's text, "TODAY - " included.
    wxString GetHeading() const { return heading_; }

    bool CanBeCurrent() const override { return false; }
    bool CanBeSelected() const override { return false; }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    wxDateTime date_;
    wxString heading_;
};

}  // namespace gui
