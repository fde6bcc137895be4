#pragma once

#include "toolkit/stackedlistwindow.h"

namespace gui {

class IconListItem;

// The shortcut editor's icon picker: the current row is the chosen icon. A child window, GUI
// thread only.
class IconListWindow : public StackedListWindow {
public:
    IconListWindow(wxWindow* parent, wxWindowID id);

    IconListItem* GetCurrentIconItem() const;
    // Makes the row of `iconId` current; false, leaving the current row, when none has it.
    bool SelectIcon(const std::wstring& iconId);
};

}  // namespace gui
