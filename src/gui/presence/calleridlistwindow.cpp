/*
 * Adds scroll bars in both directions to the stacked list and, when a row is clicked, lets the
 * base list handle the click before passing the row to the dialog through an unowned pointer.
 */
#include "presence/calleridlistwindow.h"

#include <wx/sizer.h>

#include "presence/calleriddialog.h"
#include "toolkit/listitem.h"

namespace gui {

CallerIdListWindow::CallerIdListWindow(CallerIdDialog* dialog, wxWindow* parent, wxWindowID id,
                                       const wxPoint& position, const wxSize& size, long style,
                                       const wxString& name)
    : StackedListWindow(parent, id, position, size, style | wxVSCROLL | wxHSCROLL, name),
      dialog_(dialog) {}

void CallerIdListWindow::OnItemClicked(ListItem* item) {
    ListWindow::OnItemClicked(item);
    dialog_->SelectCallerId(item);
}

}  // namespace gui
