#pragma once

#include "toolkit/listwindow.h"

namespace gui {

// A list window whose rows stack from the top, each as wide as the list. The base of the
// dialogs' plain lists; a child window, GUI thread only.
class StackedListWindow : public ListWindow {
public:
    using ListWindow::ListWindow;

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;
};

}  // namespace gui
