#include "toolkit/menuitemobject.h"

#include <wx/menuitem.h>

namespace gui {

const MenuItemObject* MenuItemObject::Of(const wxMenuItem& item) {
    return dynamic_cast<const MenuItemObject*>(item.GetRefData());
}

}  // namespace gui
