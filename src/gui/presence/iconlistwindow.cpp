#include "presence/iconlistwindow.h"

#include "presence/iconlistitem.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"

namespace gui {

IconListWindow::IconListWindow(wxWindow* parent, wxWindowID id)
    : StackedListWindow(parent, id, wxDefaultPosition, wxSize(50, 200), wxVSCROLL | wxHSCROLL,
                        "IconListWindow") {
    SetMinSize(wxSize(50, 200));
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
}

IconListItem* IconListWindow::GetCurrentIconItem() const {
    return dynamic_cast<IconListItem*>(GetCurrentItem());
}

bool IconListWindow::SelectIcon(const std::wstring& iconId) {
    for (ListItem* item : GetItems()) {
        auto* row = dynamic_cast<IconListItem*>(item);
        if (row != nullptr && row->GetIconId() == iconId) {
            SetCurrentItem(row);
            return true;
        }
    }
    return false;
}

}  // namespace gui
