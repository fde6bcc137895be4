#pragma once

#include "toolkit/stackedlistwindow.h"

namespace gui {

class CallerIdDialog;

// The caller identity dialog's rows in the routing service's order; a click on a row chooses
// its identity.
class CallerIdListWindow : public StackedListWindow {
public:
    CallerIdListWindow(CallerIdDialog* dialog, wxWindow* parent, wxWindowID id,
                       const wxPoint& position, const wxSize& size, long style,
                       const wxString& name);

    void OnItemClicked(ListItem* item) override;

private:
    CallerIdDialog* dialog_;
};

}  // namespace gui
