#pragma once

#include "toolkit/listwindow.h"

namespace gui {

class CallerIdDialog;

// The caller identity dialog's rows in the routing service's order; a click on a row chooses
// its identity.
class CallerIdListWindow : public ListWindow {
public:
    CallerIdListWindow(CallerIdDialog* dialog, wxWindow* parent, wxWindowID id,
                       const wxPoint& position, const wxSize& size, long style,
                       const wxString& name);

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;
    void OnItemClicked(ListItem* item) override;

private:
    CallerIdDialog* dialog_;
};

}  // namespace gui
