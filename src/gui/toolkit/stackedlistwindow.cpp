#include "toolkit/stackedlistwindow.h"

#include <wx/sizer.h>

#include "toolkit/listitem.h"

namespace gui {

void StackedListWindow::AddItemToSizer(ListItem* item) {
    GetMainSizer()->Add(item, 0, wxEXPAND, 0);
}

void StackedListWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
}

void StackedListWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
}

}  // namespace gui
