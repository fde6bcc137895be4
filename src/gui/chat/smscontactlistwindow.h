#pragma once

#include "toolkit/listwindow.h"

namespace gui {

// The recipient list of an SMS window: rows stay in the order they were added (no order
// function). A child window; GUI thread only.
class SmsContactListWindow : public ListWindow {
public:
    SmsContactListWindow(wxWindow* parent, wxWindowID id = wxID_ANY,
                         const wxPoint& position = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = 0,
                         const wxString& name = "SmsContactListWindow");

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;
};

}  // namespace gui
