#include "presence/calleridlistwindow.h"

#include <wx/sizer.h>

#include "presence/calleriddialog.h"
#include "toolkit/listitem.h"

namespace gui {

CallerIdListWindow::CallerIdListWindow(CallerIdDialog* dialog, wxWindow* parent, wxWindowID id,
                                       const wxPoint& position, const wxSize& size, long style,
                                       const wxString& name)
    : ListWindow(parent, id, position, size, style | wxVSCROLL | wxHSCROLL, name),
      dialog_(dialog) {}

void CallerIdListWindow::AddItemToSizer(ListItem* item) {
    GetMainSizer()->Add(item, 0, wxEXPAND, 0);
}

void CallerIdListWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
}

void CallerIdListWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
}

void CallerIdListWindow::OnItemClicked(ListItem* item) {
    ListWindow::OnItemClicked(item);
    dialog_->SelectCallerId(item);
}

}  // namespace gui
