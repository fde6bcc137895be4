#pragma once

#include <string>

#include "toolkit/listitem.h"

namespace gui {

// One icon of the shortcut editor's picker: its small image; a click on the image picks it.
// GUI thread only.
class IconListItem : public ListItem {
public:
    IconListItem(ListWindow* list, const std::wstring& iconId);

    const std::wstring& GetIconId() const { return iconId_; }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    std::wstring iconId_;
};

}  // namespace gui
