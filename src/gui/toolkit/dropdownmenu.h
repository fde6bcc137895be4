#pragma once

#include <memory>
#include <vector>

#include "toolkit/menucontent.h"

class wxMenu;

namespace gui {

// The pop-up menu of the drop-down controls, made from their owners' entries. Every entry that
// is not a separator gets the next command id from a control's range of `kItemCount` ids, so
// the chosen item's number is its id minus the first id, separators not counted.
class DropDownMenu {
public:
    static constexpr int kItemCount = 41;

    // `literalAmpersands`: "&" shows as itself (doubled) instead of marking a mnemonic. Entry
    // images come from the resource loader, which throws when one cannot be loaded.
    static std::unique_ptr<wxMenu> Build(const std::vector<MenuContent>& entries, int firstId,
                                         bool literalAmpersands);

    // The entry an item number was made from, or null when there is none.
    static const MenuContent* EntryAt(const std::vector<MenuContent>& entries, int number);
};

}  // namespace gui
