#include "toolkit/dropdownmenu.h"

#include <wx/menu.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

std::unique_ptr<wxMenu> DropDownMenu::Build(const std::vector<MenuContent>& entries, int firstId,
                                            bool literalAmpersands) {
    auto menu = std::make_unique<wxMenu>();
    int id = firstId;
    for (const MenuContent& entry : entries) {
        if (entry.separator) {
            menu->AppendSeparator();
            continue;
        }
        wxString text(entry.text);
        if (literalAmpersands) text.Replace("&", "&&");
        const bool check = entry.checkable && entry.image.empty();
        auto* item =
            new wxMenuItem(menu.get(), id++, text, text, check ? wxITEM_CHECK : wxITEM_NORMAL);
        if (!entry.image.empty())
            item->SetBitmap(GetResourceLoader().GetBitmap(entry.image, wxBITMAP_TYPE_PNG));
        menu->Append(item);
        if (check && entry.checked) item->Check(true);
        item->Enable(entry.enabled);
    }
    return menu;
}

const MenuContent* DropDownMenu::EntryAt(const std::vector<MenuContent>& entries, int number) {
    if (number < 0 || number >= kItemCount) return nullptr;
    for (const MenuContent& entry : entries) {
        if (entry.separator) continue;
        if (number-- == 0) return &entry;
    }
    return nullptr;
}

}  // namespace gui
