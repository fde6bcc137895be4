/*
 * Gives the recipient list its scroll bars and puts each row into the main sizer at full width and
 * its own height.
 */
#include "chat/smscontactlistwindow.h"

#include <wx/sizer.h>

#include "toolkit/listitem.h"

namespace gui {

SmsContactListWindow::SmsContactListWindow(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                           const wxSize& size, long style, const wxString& name)
    : ListWindow(parent, id, position, size, style | wxVSCROLL | wxHSCROLL, name) {}

void SmsContactListWindow::AddItemToSizer(ListItem* item) {
    GetMainSizer()->Add(item, 0, wxEXPAND, 0);
}

void SmsContactListWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
}

// The index goes to the sizer as it stands, so it must count sizer entries, from 0 to their
// number.
void SmsContactListWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
}

}  // namespace gui
